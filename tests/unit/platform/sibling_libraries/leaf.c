/* Supplies the 20 that the helper doubles on the way to 41. */
__attribute__((visibility("default"))) int VarkelLeafAnswer(void) {
  return 20;
}
