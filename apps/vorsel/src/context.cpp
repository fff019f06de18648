#include "vorsel/app.hpp"

namespace vorsel {

AppContext build_app_context() {
  return AppContext{"Quellmark Vorsel", "1.5.1", "io.quellmark.vorsel"};
}

}  // namespace vorsel
