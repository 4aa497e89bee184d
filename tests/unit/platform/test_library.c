/* A library for the loading tests: one export. */
__attribute__((visibility("default"))) int VarkelTestAnswer(void) {
  return 42;
}
