#!/bin/bash
# The foreground job of a terminal in the desktop tests: it shows a line to
# highlight, records every SIGINT it receives in $1, and writes each line it
# reads to $2.
trap 'echo INT >> "$1"' INT
for i in 1 2 3 4 5 6; do echo "CIBLE-4217 ligne $i"; done
while :; do
    if IFS= read -r line; then
        printf '%s' "$line" > "$2.part" && mv "$2.part" "$2"
    fi
done
