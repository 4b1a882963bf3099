# shellcheck shell=bash
# Sourced by the README checks: readme_blocks HEADING [first] prints the sh
# code blocks of README.md's section HEADING (the heading line exactly, up
# to the next heading), all of them or only the first.
readme_blocks() {
  awk -v heading="$1" -v only_first="${2:-}" '
    $0 == heading { section = 1; next }
    section && /^#+ / { exit }
    section && /^```sh$/ { inside = 1; next }
    section && inside && /^```$/ { inside = 0; if (only_first != "") exit; next }
    inside { print }' README.md
}
