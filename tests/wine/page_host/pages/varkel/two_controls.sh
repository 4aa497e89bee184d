cd "$work" && $WINE "$VARKEL_EXE" token init carol.json --name Carol >/dev/null || exit 1
wait_for monitoring || exit 1
$WINE "$VARKEL_EXE" token insert carol.json --reader "Varkel Reader 2" || exit 1
wait_for "first GetUserName" && $WINE "$VARKEL_EXE" token remove --reader "Varkel Reader 2"
