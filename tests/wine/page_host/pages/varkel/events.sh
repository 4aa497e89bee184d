reader=$(printf 'Reader %063d' 7)
cd "$work" && $WINE "$VARKEL_EXE" token init bob.json --name Bob >/dev/null || exit 1
wait_for monitoring || exit 1
$WINE "$VARKEL_EXE" token insert bob.json --reader "$reader" || exit 1
wait_for insert || exit 1
$WINE "$VARKEL_EXE" token remove --reader "$reader" && $WINE "$VARKEL_EXE" token insert bob.json --reader "$reader"
# The key goes with the page: the next page's OpenDevice finds none of this one's.
wait_for "three calls" && $WINE "$VARKEL_EXE" token remove --reader "$reader"
