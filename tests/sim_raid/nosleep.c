/* Preloaded into orvix-app by the end-to-end test: the reports' waits
 * between devices return at once. */
unsigned sleep(unsigned seconds) {
    (void)seconds;
    return 0;
}
