# bash completion for marquentis: its options, the figure and result names
# of --sweep, --solve and --for, and the CUPS queues after --printer=cups:.
# Installed as /usr/share/bash-completion/completions/marquentis; it needs
# nothing of the bash-completion package, so it can be sourced on its own.

_marquentis_figures='interest inflation deposit_growth lump_sum provision years_until years_of'
_marquentis_results='initial_monthly_payment final_monthly_payment savings_at_retirement initial_annual_provision final_annual_provision'
_marquentis_options='--csv --printer= --schedule= --chart --sweep= --solve= --for= --risk= --deposit= --runs= --seed= --threads= --help --version'

# The queues CUPS lists as accepting jobs, asking the scheduler for at most a
# second so that a scheduler that does not answer never holds the shell.
_marquentis_queues() {
    command -v lpstat >/dev/null 2>&1 || return 0
    if command -v timeout >/dev/null 2>&1; then
        timeout 1 lpstat -e 2>/dev/null
    else
        lpstat -e 2>/dev/null
    fi
}

# Adds each word of $2 that begins with $1, with $3 before it, to COMPREPLY.
_marquentis_add() {
    local word
    for word in $2; do
        [[ $word == "$1"* ]] && COMPREPLY+=("$3$word")
    done
}

_marquentis() {
    local cur
    COMPREPLY=()
    # COMP_WORDBREAKS splits words at '=' and ':'; take the whole word from
    # the line instead, so that --printer=cups:Q and --for=n are seen whole.
    cur=${COMP_LINE:0:COMP_POINT}
    cur=${cur##*[[:space:]]}

    local option value
    case $cur in
        --*=*)
            option=${cur%%=*}
            value=${cur#*=}
            ;;
        -*)
            _marquentis_add "$cur" "$_marquentis_options" ""
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            _marquentis_trim "$cur"
            return 0
            ;;
        *)
            return 0
            ;;
    esac

    case $option in
        --printer)
            if [[ $value == cups:* ]]; then
                local queue
                while IFS= read -r queue; do
                    [[ -n $queue && cups:$queue == "$value"* ]] && COMPREPLY+=("$option=cups:$queue")
                done < <(_marquentis_queues)
            elif [[ $value == file:* || $value == /* || $value == .* ]]; then
                local path=${value#file:} prefix=${value%"${value#file:}"} file
                while IFS= read -r file; do
                    [[ -d $file ]] && file+=/
                    COMPREPLY+=("$option=$prefix$file")
                done < <(compgen -f -- "$path")
                compopt -o nospace 2>/dev/null
            else
                _marquentis_add "$value" "auto cups cups: file:" "$option="
                [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
            fi
            ;;
        --sweep | --solve)
            # A figure's name, then '=' and the range, typed by the user.
            if [[ $value != *=* ]]; then
                _marquentis_add "$value" "$_marquentis_figures" "$option="
                [[ $option == --sweep ]] && compopt -o nospace 2>/dev/null
            fi
            ;;
        --for)
            if [[ $value != *=* ]]; then
                local name
                for name in $_marquentis_results; do
                    [[ $name == "$value"* ]] && COMPREPLY+=("$option=$name=")
                done
                compopt -o nospace 2>/dev/null
            fi
            ;;
    esac
    _marquentis_trim "$cur"
}

# bash replaces only the part of the word after the last break character
# (COMP_WORDBREAKS, which holds '=' and ':'), so each candidate loses what
# stands before that point in the word being completed.
_marquentis_trim() {
    local cur=$1 breaks=${COMP_WORDBREAKS:-}
    local keep=0 i
    for ((i = ${#cur} - 1; i >= 0; i--)); do
        if [[ $breaks == *"${cur:i:1}"* ]]; then
            keep=$((i + 1))
            break
        fi
    done
    ((keep == 0)) && return 0
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]:keep}
    done
}

complete -F _marquentis marquentis
