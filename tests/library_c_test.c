/*
 * A program of a library user, in C99, built against the installed
 * libfmdeck through pkg-config: opens a song from memory, renders SECONDS
 * seconds at RATE into OUT (stereo 16-bit frames, native order), and prints
 * the title and the length of one pass.
 *
 *   library_c_test SONG RATE SECONDS OUT
 */
#include <fmdeck/fmdeck.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: library_c_test SONG RATE SECONDS OUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char bytes[1 << 20];
    const size_t size = fread(bytes, 1, sizeof bytes, in);
    fclose(in);

    const int rate = atoi(argv[2]);
    int error = -100;
    fmdeck_song* song = fmdeck_open_memory(bytes, size, rate, &error);
    if (song == NULL) {
        fprintf(stderr, "library_c_test: %s\n", fmdeck_error_string(error));
        return 1;
    }
    FILE* out = fopen(argv[4], "wb");
    if (out == NULL) {
        perror(argv[4]);
        return 1;
    }
    const size_t wanted = (size_t)rate * (size_t)atoi(argv[3]);
    size_t done = 0;
    int16_t frames[2 * 4096];
    while (done < wanted) {
        const size_t ask = wanted - done < 4096 ? wanted - done : 4096;
        const size_t got = fmdeck_render_s16(song, frames, ask);
        fwrite(frames, 4, got, out);
        done += got;
        if (got < ask) {
            break;
        }
    }
    fclose(out);
    printf("title=%s\npass_seconds=%.9f\nframes=%lu\nversion=%s\n", fmdeck_title(song),
           fmdeck_pass_seconds(song), (unsigned long)done, fmdeck_version());
    fmdeck_close(song);
    return done == wanted && error == FMDECK_OK ? 0 : 1;
}
