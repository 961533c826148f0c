#include "entry.h"

int main(int argc, char **argv) { return orvix_app_main(argc, argv); }
