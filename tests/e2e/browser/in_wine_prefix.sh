# Run by tests/wine/wine-run --script: the Linux command given, in the run's
# Wine prefix (WINEPREFIX), so the programs it starts under Wine share it.
exec "$@"
