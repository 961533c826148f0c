// placeholder
int orvix_app_main(int argc, char **argv);
int orvix_app_main(int, char **) { return 0; }
