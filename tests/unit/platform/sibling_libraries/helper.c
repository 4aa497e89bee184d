/* The vendor library's helper, which needs one more of its own. */
int VarkelLeafAnswer(void);

__attribute__((visibility("default"))) int VarkelHelperAnswer(void) {
  return VarkelLeafAnswer() * 2;
}
