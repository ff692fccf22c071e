# bash completion for uc: its commands, each command's options, the charset names `uc convert
# --list` prints for --from and --to and the string commands' CHARSET, and files by suffix (.Z, .gz and the tar forms to
# uncompress, .tar.Z to untarz). Installed where bash-completion finds it.

_uc_charsets() {
    # The registry's names and aliases, and the code page numbers, as uc prints them.
    uc convert --list 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) if ($i != "-") print $i }'
}

_uc() {
    local cur prev cmd
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    cmd="${COMP_WORDS[1]}"
    local common="-v --verbose -q --quiet --log=text --log=xml --log=html --save-log= --debug-log= -h --help"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "compress uncompress untarz compress-string uncompress-string convert version help --version -V" -- "$cur"))
        return 0
    fi
    case "$prev" in
        --from|--to)
            COMPREPLY=($(compgen -W "$(_uc_charsets)" -- "$cur"))
            return 0
            ;;
        -o|--output|--save-log|--debug-log)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
        -b)
            COMPREPLY=($(compgen -W "9 10 11 12 13 14 15 16" -- "$cur"))
            return 0
            ;;
        -j)
            return 0
            ;;
    esac
    case "$cur" in
        --from=*|--to=*)
            local opt="${cur%%=*}"
            COMPREPLY=($(compgen -P "$opt=" -W "$(_uc_charsets)" -- "${cur#*=}"))
            return 0
            ;;
    esac
    # The string commands' second argument is a charset: TEXT CHARSET OUT, IN CHARSET.
    if [[ "$cmd" == compress-string || "$cmd" == uncompress-string ]] && [[ "$cur" != -* ]]; then
        local i n=0
        for ((i = 2; i < COMP_CWORD; i++)); do
            [[ "${COMP_WORDS[i]}" == -* ]] || n=$((n + 1))
        done
        if [ "$n" -eq 1 ]; then
            COMPREPLY=($(compgen -W "$(_uc_charsets)" -- "$cur"))
            return 0
        fi
    fi
    local opts files
    case "$cmd" in
        compress)
            opts="-c --stdout -d --decompress -r --recursive -o --output= -f --force -k --keep -b --bits= -j --jobs= --segments --segments= --index --progress --no-progress $common"
            files="*.Z"  # everything but what is compressed already
            ;;
        uncompress)
            opts="-c --stdout -t --test -r --recursive -o --output= -f --force -k --keep -j --jobs= --progress --no-progress $common"
            files="!*.@(Z|z|gz|tgz|taz)"
            ;;
        untarz)
            opts="-t --test -v --allow-absolute --same-owner --no-same-owner --progress --no-progress $common"
            files="!*.@(tar.Z|taz|tZ)"
            ;;
        compress-string)
            opts="-f --force $common"
            ;;
        uncompress-string)
            opts="$common"
            files="!*.@(Z|z|gz)"
            ;;
        convert)
            opts="--from --to -c -f --force --list $common"
            ;;
        help)
            COMPREPLY=($(compgen -W "compress uncompress untarz compress-string uncompress-string convert version" -- "$cur"))
            return 0
            ;;
        *)
            return 0
            ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return 0
    fi
    local IFS=$'\n'
    if [ -n "$files" ]; then
        # Directories, and files with the suffix the command reads.
        shopt -s extglob
        if [[ "$files" == !* ]]; then
            COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "$files" -- "$cur"))
        else
            COMPREPLY=($(compgen -f -X "$files" -- "$cur"))
        fi
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -o filenames -F _uc uc
