#!/bin/sh
# Prints structure figures of the engine core: its fields, public methods, who includes it,
# friends, manual FFmpeg frees and the face's thread checks. Prints only; asserts nothing.
exec python3 "$(dirname "$0")/structure-figures.py" "$@"
