# bash completion for fmdeck: its options, the values of those that take a
# word from a list, and SOP songs and folders where a song is expected.
# Installed as bash-completion/completions/fmdeck, loaded on first use.

_fmdeck() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --ui)
            COMPREPLY=($(compgen -W 'auto window terminal' -- "$cur"))
            return
            ;;
        --colors)
            COMPREPLY=($(compgen -W 'auto 24 256 16 8 none' -- "$cur"))
            return
            ;;
        --terminal-picture)
            COMPREPLY=($(compgen -W 'auto text sixel kitty' -- "$cur"))
            return
            ;;
        --ambiguous-width)
            COMPREPLY=($(compgen -W 'auto narrow wide' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'wav flac ogg opus mp3' -- "$cur"))
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '16 24 32f' -- "$cur"))
            return
            ;;
        --quality)
            COMPREPLY=($(compgen -W '{0..10}' -- "$cur"))
            return
            ;;
        --rate)
            COMPREPLY=($(compgen -W '8000 11025 12000 16000 22050 24000 32000 44100 48000
                49716 88200 96000 176400 192000' -- "$cur"))
            return
            ;;
        --master-volume)
            COMPREPLY=($(compgen -W '{0..100..2}' -- "$cur"))
            return
            ;;
        --tempo)
            COMPREPLY=($(compgen -W '{40..200..5}' -- "$cur"))
            return
            ;;
        --render)
            _filedir '@([wW][aA][vV]|[fF][lL][aA][cC]|[oO][gG][gGaA]|[oO][pP][uU][sS]|[mM][pP]3)'
            return
            ;;
        --render-to | --stems)
            _filedir -d
            return
            ;;
        --snapshot)
            _filedir '[pP][nN][gG]'
            return
            ;;
        --dump-opl)
            _filedir '[oO][pP][lL]'
            return
            ;;
        --vgm)
            _filedir '[vV][gG][mM]'
            return
            ;;
        --snapshot-after | --loops | --seconds | --start | --mute | --solo | --gain | --fade | \
            --jobs)
            # A number or a list of tracks: nothing to offer.
            return
            ;;
        -h | --help | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --ui --snapshot --snapshot-after --colors
            --terminal-picture --ambiguous-width --shuffle --repeat --render --render-to --stems
            --info --json --loops
            --seconds --mute --solo --start --format --bits --quality --gain --fade --rate
            --master-volume --tempo --dump-opl --vgm --jobs --force --no-clobber -q
            --quiet --replaygain --loudness' -- "$cur"))
        return
    fi
    _filedir '[sS][oO][pP]'
} &&
    complete -F _fmdeck fmdeck
