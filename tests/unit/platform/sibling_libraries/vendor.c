/* A vendor library that needs a helper beside it, with no run path. */
int VarkelHelperAnswer(void);

__attribute__((visibility("default"))) int VarkelVendorAnswer(void) {
  return VarkelHelperAnswer() + 1;
}
