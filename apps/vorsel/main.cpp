#include "vorsel/app.hpp"

int main(int argc, char** argv) { return vorsel::app_main(argc, argv); }
