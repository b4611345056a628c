#!/usr/bin/env bash
# Checks the C++ files changed since a base: their layout (clang-format, see
# .clang-format), their names and declarations (clang-tidy, see .clang-tidy)
# and the prefixes of the member variables their headers declare.
#
# Only changed files are checked, so a run stays short on a large tree:
#   base = $PELLOQUIN_LINT_BASE when set; else the merge-base with
#          origin/main when that ref exists and the merge-base is not HEAD;
#          else HEAD~1.
# Changes not yet committed and new files not yet added count as changed;
# deleted files and files outside src/ tests/ bench/ fuzz/ stand-ins/ do not.
#
# Layout and member prefixes always fail the run (prefixes are checked on
# members whose type is of a kind the table covers; see TABLE_KINDS).
# clang-tidy's findings fail it only in CI (CI=true); elsewhere they are
# printed as warnings.
# The compile database is $PELLOQUIN_LINT_BUILD/compile_commands.json, else
# build/asan's, else build/h-lint's (configured, never built, when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

readonly LINTED_FOLDERS='^(src|tests|bench|fuzz|stand-ins)/'
readonly CXX_FILE='\.(cpp|cc|cxx|h|hh|hpp)$'
readonly HEADER_FILE='\.(h|hh|hpp)$'
# The prefixes a member variable may carry after "m_": text, number, DWORD,
# flag, pointer (pfn and psz are pointers too), array, map. Controls held by
# value in the front ends keep the kind of control their page names them by.
readonly MEMBER_PREFIXES='str|n|dw|b|p|pfn|psz|arr|map'
# A member's type is of a kind the prefix table covers when it names a
# text, a number or flag, a pointer, an array or a map.
readonly TABLE_KINDS='(\*|unique_ptr|shared_ptr|std::function|std::string[^_]|std::string$|vector<|array<|deque<|list<|map<|(^|[^A-Za-z_])(bool|char|int|unsigned|long|short|size_t|u?int[0-9]+_t|uint32_t|uint64_t|DWORD|double|float|TreeItemId|std::atomic)([^A-Za-z_]|$))'
readonly CONTROL_MEMBER_PREFIXES='lbl|btn|tree|progress|edit|chk|list|combo|picture'
readonly CONTROL_FOLDERS='^(src/ui|src/folderpicker)/'
readonly JOBS=2

bCi=false
[[ ${CI:-} == true ]] && bCi=true

# --- base and changed files --------------------------------------------------
if [[ -n ${PELLOQUIN_LINT_BASE:-} ]]; then
    base=$PELLOQUIN_LINT_BASE
elif git rev-parse -q --verify origin/main >/dev/null &&
    mergeBase=$(git merge-base origin/main HEAD) && [[ $mergeBase != "$(git rev-parse HEAD)" ]]; then
    base=$mergeBase
elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
else
    # A repository of one commit: everything is new.
    base=$(git hash-object -t tree /dev/null)
fi
if ! git rev-parse -q --verify "$base^{tree}" >/dev/null; then
    echo "lint: base '$base' is not a commit of this repository" >&2
    exit 2
fi

mapfile -t files < <(
    {
        git diff --name-only --diff-filter=d "$base" --
        git ls-files --others --exclude-standard
    } | grep -E "$LINTED_FOLDERS" | grep -E "$CXX_FILE" | sort -u |
        while IFS= read -r f; do [[ -f $f ]] && printf '%s\n' "$f"; done
)
echo "lint: ${#files[@]} C++ file(s) changed since $(git rev-parse --short "$base" 2>/dev/null || echo "$base")"
[[ ${#files[@]} -eq 0 ]] && exit 0

failed=0

# --- layout -------------------------------------------------------------------
for f in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
        nLines=$( (clang-format "$f" | diff --changed-group-format='%<' --unchanged-group-format='' "$f" - || true) | wc -l)
        echo "FORMAT $f: $nLines line(s) laid out otherwise than .clang-format says; first differences:"
        (clang-format "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true) | sed -n '3,22p' | sed 's/^/    /'
        echo "    fix: clang-format -i $f"
        failed=1
    fi
done

# --- member prefixes (beyond what clang-tidy's naming check can say) ----------
# A declaration line of a member: type, name starting m_, optional
# initialiser, semicolon.
memberDecl='^[[:space:]]*(static[[:space:]]+|mutable[[:space:]]+|const[[:space:]]+|inline[[:space:]]+)*[A-Za-z_][][A-Za-z0-9_:<>,*&[:space:]]*[[:space:]*&]m_[A-Za-z0-9_]+[[:space:]]*(\[[^]]*\])?[[:space:]]*(=[^;]*|\{[^;]*\})?;'
for f in "${files[@]}"; do
    [[ $f =~ $HEADER_FILE ]] || continue
    allowed=$MEMBER_PREFIXES
    [[ $f =~ $CONTROL_FOLDERS ]] && allowed="$allowed|$CONTROL_MEMBER_PREFIXES"
    while IFS=: read -r nLine strText; do
        strName=$(grep -oE 'm_[A-Za-z0-9_]+[[:space:]]*(\[[^]]*\])?[[:space:]]*(=[^;]*|\{[^;]*\})?;' <<<"$strText" |
            head -1 | grep -oE '^m_[A-Za-z0-9_]+')
        [[ -z $strName ]] && continue
        # The table names the kinds a prefix tells: texts, numbers, flags,
        # pointers, arrays and maps. A member that is an object of a class,
        # held by value or by reference, is none of these and is named by
        # what it is for (m_report, m_context).
        strType=${strText%%"$strName"*}
        [[ $strType =~ $TABLE_KINDS ]] || continue
        if ! [[ $strName =~ ^m_($allowed)([A-Z0-9][A-Za-z0-9]*)?$ ]]; then
            echo "PREFIX $f:$nLine: member '$strName' does not start with one of m_${allowed//|/, m_} followed by a capital"
            echo "    fix: name it after what it holds, e.g. m_str... for a text, m_p... for a pointer, m_n... for a number"
            failed=1
        fi
    done < <(grep -nE "$memberDecl" "$f" | grep -vE '^[0-9]+:[[:space:]]*(//|return|using|typedef)')
done

# --- clang-tidy ---------------------------------------------------------------
if [[ -n ${PELLOQUIN_LINT_BUILD:-} ]]; then
    buildDir=$PELLOQUIN_LINT_BUILD
elif [[ -f build/asan/compile_commands.json ]]; then
    buildDir=build/asan
else
    buildDir=build/h-lint
fi
if [[ ! -f $buildDir/compile_commands.json ]]; then
    echo "lint: configuring $buildDir for its compile database (no build)"
    cmake -S . -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DPELLOQUIN_TESTS=ON -DPELLOQUIN_GUI=ON >/dev/null
fi

# Every changed header is in the filter, so a finding that pairs a header
# with its source file (a parameter named otherwise in the declaration) is
# told; a finding seen from several files is told once. A header whose
# source file is checked too is seen through it; any other header is checked
# with the compile command clang-tidy infers from the nearest source file.
headerFilter=$(printf '%s\n' "${files[@]}" | grep -E "$HEADER_FILE" | sed 's/[.]/[.]/g; s|^|'"$PWD"'/|' |
    paste -sd'|' || true)
# The build reads its large headers from GCC's precompiled copies, which
# clang cannot read; clang-tidy reads a copy of the compile database without
# them (every file includes those headers itself).
tidyDb=$(mktemp -d)
trap 'rm -rf "$tidyDb"' EXIT
sed -E 's/ -Winvalid-pch//g; s| -include [^ "]*/cmake_pch\.hxx||g' "$buildDir/compile_commands.json" \
    >"$tidyDb/compile_commands.json"
tidyArgs=(--quiet -p "$tidyDb" --header-filter="^(${headerFilter:-$^})\$")
$bCi && tidyArgs+=(--warnings-as-errors='*')
tidyFiles=()
for f in "${files[@]}"; do
    if [[ $f =~ $HEADER_FILE ]]; then
        stem=${f%.*}
        printf '%s\n' "${files[@]}" | grep -qxE "${stem//./[.]}[.](cpp|cc|cxx)" && continue
    elif ! grep -qF "\"file\": \"$PWD/$f\"" "$buildDir/compile_commands.json"; then
        # A source file this build does not compile (a benchmark in a build
        # without benchmarks) would be analysed without its include paths.
        echo "lint: $f is not compiled in $buildDir; clang-tidy skipped it (PELLOQUIN_LINT_BUILD names a build that compiles it)"
        continue
    fi
    tidyFiles+=("$f")
done
outDir=$(mktemp -d)
trap 'rm -rf "$outDir" "$tidyDb"' EXIT
export outDir
((${#tidyFiles[@]} == 0)) || printf '%s\n' "${tidyFiles[@]}" | xargs -P "$JOBS" -I{} bash -c '
    f=$1; shift
    out="$outDir/$(printf %s "$f" | tr / _)"
    clang-tidy "$@" "$f" >"$out.txt" 2>"$out.err" || echo failed >"$out.failed"
' _ {} "${tidyArgs[@]}" || true

# Diagnostics as blocks (a finding, its source lines and notes), told once,
# under the file they are in.
awk -v root="$PWD/" '
    /^\/.*:[0-9]+:[0-9]+: (warning|error):/ { key = $0; sub(root, "", key); if (!(key in seen)) { seen[key] = 1; n++; order[n] = key } cur = key; next }
    /^\/.*:[0-9]+:[0-9]+: note:/ && cur != "" { body[cur] = body[cur] "    " $0 "\001"; next }
    cur != "" && !/^[0-9]+ warnings? (and [0-9]+ errors? )?generated/ && !/^Suppressed/ && !/^Use -header-filter/ { body[cur] = body[cur] "        " $0 "\001" }
    END { for (i = 1; i <= n; i++) { k = order[i]; split(k, a, ":"); print a[1] "\t" k "\t" body[k] } }
' "$outDir"/*.txt 2>/dev/null | sort -s -t$'\t' -k1,1 >"$outDir/findings" || true

nTidyFindings=0
for f in "${files[@]}"; do
    findings=$(awk -F'\t' -v f="$f" '$1 == f { print "    " $2; n = split($3, l, "\001"); for (i = 1; i < n; i++) print l[i] }' "$outDir/findings")
    if [[ -n $findings ]]; then
        nTidyFindings=$((nTidyFindings + $(awk -F'\t' -v f="$f" '$1 == f' "$outDir/findings" | wc -l)))
        echo "TIDY $f:"
        printf '%s\n' "$findings"
        echo "    fix: rename or redeclare as each line says (clang-tidy -p $buildDir --fix $f applies suggested renames)"
    fi
done
for f in "${tidyFiles[@]}"; do
    out="$outDir/$(printf %s "$f" | tr / _)"
    if [[ -f $out.failed ]] && ! grep -qE ': (warning|error):' "$out.txt"; then
        echo "TIDY $f: clang-tidy could not analyse it:"
        grep -E 'error' "$out.err" | head -5 | sed 's/^/    /'
        nTidyFindings=$((nTidyFindings + 1))
    fi
done
if ((nTidyFindings > 0)); then
    if $bCi; then
        failed=1
    else
        echo "lint: $nTidyFindings clang-tidy finding(s), warnings only outside CI (CI=true makes them errors)"
    fi
fi

if ((failed)); then
    echo "lint: FAILED"
    exit 1
fi
echo "lint: passed"
