# fish completion for fmdeck: its options, the values of those that take a
# word from a list, and SOP songs and folders where a song is expected.

# The files and folders that the token being typed completes to, of the
# extensions given (in any case), and the folders.
function __fmdeck_files_of --argument-names extensions
    set -l files (complete -C "__fish_command_without_completions "(commandline -ct))
    string match -rie -- "(?:\.(?:$extensions)|/)(?:\t.*)?\$" $files
end

complete -c fmdeck -f -k -a '(__fmdeck_files_of sop)' -d 'song or folder'

complete -c fmdeck -s h -l help -d 'Show the options and exit'
complete -c fmdeck -l version -d 'Show the version and exit'

# The player.
complete -c fmdeck -l ui -x -a 'auto window terminal' -d 'Where the player screen is shown'
complete -c fmdeck -l snapshot -x -k -a '(__fmdeck_files_of png)' \
    -d 'Write a PNG picture of the player screen'
complete -c fmdeck -l snapshot-after -x -d 'When --snapshot takes the picture (seconds)'
complete -c fmdeck -l colors -x -a 'auto 24 256 16 8 none' -d "The terminal's colours"
complete -c fmdeck -l terminal-picture -x -a 'auto text sixel kitty' \
    -d 'How the terminal shows the screen'
complete -c fmdeck -l ambiguous-width -x -a 'auto narrow wide' \
    -d 'How wide the terminal draws ambiguous characters'
complete -c fmdeck -l shuffle -d 'Play the songs in an order of chance'
complete -c fmdeck -l repeat -d 'After the last song, start the songs again'

# Renders and the songs' information.
complete -c fmdeck -l render -x -k -a '(__fmdeck_files_of "wav|flac|ogg|oga|opus|mp3")' \
    -d 'Render the song to this sound file'
complete -c fmdeck -l render-to -x -a '(__fish_complete_directories)' \
    -d 'Render the songs into this folder'
complete -c fmdeck -l stems -x -a '(__fish_complete_directories)' \
    -d 'Render each track to a file of its own in this folder'
complete -c fmdeck -l info -d 'Show what each song holds'
complete -c fmdeck -l json -d 'With --info or --render-to: one JSON object a line'
complete -c fmdeck -l loops -x -d 'Passes of each song'
complete -c fmdeck -l seconds -x -d 'A fixed length instead of passes'
complete -c fmdeck -l mute -x -d 'Tracks not heard (3, 1,4 or 2-5)'
complete -c fmdeck -l solo -x -d 'The only tracks heard'
complete -c fmdeck -l start -x -d 'Begin this far into each song (S, M:SS or H:MM:SS)'
complete -c fmdeck -l format -x -a 'wav flac ogg opus mp3' -d "The sound file's format"
complete -c fmdeck -l bits -x -a '16 24 32f' -d "Bits of a WAV or FLAC file's samples"
complete -c fmdeck -l quality -x -a '(seq 0 10)' -d 'Ogg Vorbis, Opus and MP3: 0 to 10'
complete -c fmdeck -l gain -x -d 'Louder or softer by this many dB'
complete -c fmdeck -l fade -x -d 'Fade out over the last seconds'
complete -c fmdeck -l rate -x -d 'Frames per second of the sound file' \
    -a '8000 11025 12000 16000 22050 24000 32000 44100 48000 49716 88200 96000 176400 192000'
complete -c fmdeck -l master-volume -x -a '(seq 0 2 100)' -d 'The master volume in percent'
complete -c fmdeck -l tempo -x -a '(seq 40 5 200)' -d 'The tempo acceleration in percent'
complete -c fmdeck -l dump-opl -x -k -a '(__fmdeck_files_of opl)' \
    -d 'Also write the register writes as an oplstream file'
complete -c fmdeck -l vgm -x -k -a '(__fmdeck_files_of vgm)' \
    -d 'Also write the register writes as a VGM file'
complete -c fmdeck -l jobs -x -d 'Songs of --render-to rendered at once'
complete -c fmdeck -l force -d 'Replace the files that exist, in --render-to too'
complete -c fmdeck -l no-clobber -d 'Keep the files that exist, in --render too'
complete -c fmdeck -s q -l quiet -d 'Say nothing but the errors'
complete -c fmdeck -l replaygain -d 'Measure each file and tag it with its ReplayGain'
complete -c fmdeck -l loudness -d 'With --info: the loudness of one pass, rendered'
