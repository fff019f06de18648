#pragma once

namespace vorsel {

// Joins the parts of the program that reach one another through installed
// objects: each owner's side is installed here, once, before the loop runs.
// Later calls install the same objects again.
void install_program_neighbours();

}  // namespace vorsel
