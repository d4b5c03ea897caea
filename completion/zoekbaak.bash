# bash completion for zoekbaak and zbtool

_zoekbaak() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -o|-O)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -a)
            COMPREPLY=($(compgen -W 'ascii iso-8859-1 cp437 cp850' -- "$cur"))
            return ;;
        -I)
            COMPREPLY=($(compgen -W 'sqlite,' -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        -n|-t|-e|-r)
            return ;;
    esac
    COMPREPLY=($(compgen -W '-n -t -i -o -O -, -,, -,h -,X -a -I -S -G -h -e -r -q' -- "$cur"))
}

_zbtool() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'build check generate to-sqlite help --help' -- "$cur"))
        return
    fi
    command=${COMP_WORDS[1]}
    case $prev in
        --sort-memory|--max-problems|--subscribers|--seed)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        case $command in
            build) COMPREPLY=($(compgen -W '--sort-memory --quiet --help' -- "$cur")) ;;
            check) COMPREPLY=($(compgen -W '--sort-memory --max-problems --quiet --help' -- "$cur")) ;;
            generate) COMPREPLY=($(compgen -W '--subscribers --seed --sort-memory --quiet --help' -- "$cur")) ;;
            to-sqlite) COMPREPLY=($(compgen -W '--quiet --help' -- "$cur")) ;;
        esac
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _zoekbaak zoekbaak
complete -F _zbtool zbtool
