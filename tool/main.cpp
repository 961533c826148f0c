// Passes the arguments to orvix_app_main and returns its exit status.
int orvix_app_main(int argc, char **argv);
int main(int argc, char **argv) { return orvix_app_main(argc, argv); }
