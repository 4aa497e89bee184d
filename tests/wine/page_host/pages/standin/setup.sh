$WINE regsvr32 /s "$STANDIN_DLL"
