# bash completion for zoekbaak and zbtool

# Completes the file names that begin with $cur into COMPREPLY, one reply per
# name even when it holds blanks: bash-completion's _filedir where it is
# loaded, else compgen -f split on newlines only, with bash quoting the
# names and marking folders (-o filenames).
_zoekbaak_filenames() {
    if declare -F _filedir >/dev/null; then
        _filedir
        return
    fi
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}

# Sets cur, prev, words and cword of the caller: through bash-completion's
# _init_completion where it is loaded (it takes quoted words apart as the
# shell does), else from COMP_WORDS. Returns 1 when _init_completion has
# already completed (a redirection's file name, say).
_zoekbaak_words() {
    if declare -F _init_completion >/dev/null; then
        _init_completion -n =: || return 1
        return 0
    fi
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
}

_zoekbaak() {
    local cur prev words cword
    _zoekbaak_words || return
    case $prev in
        -o|-O)
            _zoekbaak_filenames
            return ;;
        -a)
            COMPREPLY=($(compgen -W 'ascii iso-8859-1 cp437 cp850 utf-8' -- "$cur"))
            return ;;
        -I)
            COMPREPLY=($(compgen -W 'sqlite, postgres,' -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        -n|-b|-f|-d|-s|-p|-w|-g|-t|-e|-r)
            return ;;
    esac
    COMPREPLY=($(compgen -W '-n -b -f -d -s -p -w -r -g -t -i -e -o -O -, -,, -,h -,X -,j -,v -a -I -S -G -h -q' -- "$cur"))
}

_zbtool() {
    local cur prev words cword command
    _zoekbaak_words || return
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'build check generate to-sqlite to-postgres help --help --version' -- "$cur"))
        return
    fi
    command=${words[1]}
    case $prev in
        --sort-memory|--max-problems|--subscribers|--seed)
            return ;;
        --encoding)
            COMPREPLY=($(compgen -W 'iso-8859-1 utf-8' -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        case $command in
            build) COMPREPLY=($(compgen -W '--sort-memory --encoding --quiet --help' -- "$cur")) ;;
            check) COMPREPLY=($(compgen -W '--sort-memory --max-problems --quiet --help' -- "$cur")) ;;
            generate) COMPREPLY=($(compgen -W '--subscribers --seed --sort-memory --quiet --help' -- "$cur")) ;;
            to-sqlite) COMPREPLY=($(compgen -W '--quiet --help' -- "$cur")) ;;
            to-postgres) COMPREPLY=($(compgen -W '--replace --quiet --help' -- "$cur")) ;;
        esac
        return
    fi
    case $command in
        build|check|generate|to-sqlite|to-postgres) _zoekbaak_filenames ;;
    esac
}

complete -F _zoekbaak zoekbaak
complete -F _zbtool zbtool
