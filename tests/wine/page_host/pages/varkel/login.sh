# The key comes once the page monitors, and goes once the page is done with it.
reader="Varkel Reader 7"
cd "$work" && $WINE "$VARKEL_EXE" token init alice.json >/dev/null || exit 1
wait_for "StartMonitor []" || exit 1
$WINE "$VARKEL_EXE" token insert alice.json --reader "$reader" || exit 1
wait_for "CloseDevice" || exit 1
$WINE "$VARKEL_EXE" token remove --reader "$reader"
