/*
 * Plays a file through decodebin (or, given PASSES, through the fmdeckdec
 * element with its passes property set) into an appsink at a given rate,
 * seeks to a time, and writes what comes after it: on stderr the duration
 * the pipeline answers before the seek ("duration NS" or "duration none"),
 * then the timestamp of the first buffer in nanoseconds ("first NS", absent
 * when the seek landed at the end); up to `frames` stereo 16-bit frames to
 * standard output. A seek refused is said ("refused") and the frames that
 * come then are written all the same; the probe then exits 3.
 *
 *   gst_seek_probe FILE RATE SECONDS FRAMES [PASSES]
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: gst_seek_probe FILE RATE SECONDS FRAMES [PASSES]\n");
        return 2;
    }
    gchar* decoder = argc == 6 ? g_strdup_printf("typefind ! fmdeckdec passes=%s", argv[5])
                               : g_strdup("decodebin");
    gchar* description = g_strdup_printf(
        "filesrc name=src ! %s ! audioconvert ! "
        "audio/x-raw,format=S16LE,channels=2,rate=%s ! appsink name=sink sync=false",
        decoder, argv[2]);
    g_free(decoder);
    GError* error = NULL;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == NULL) {
        fprintf(stderr, "gst_seek_probe: %s\n", error->message);
        return 1;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", argv[1], NULL);
    gst_object_unref(src);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");

    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline, NULL, NULL, 10 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        fprintf(stderr, "gst_seek_probe: the pipeline does not preroll\n");
        return 1;
    }
    gint64 duration = -1;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration >= 0) {
        fprintf(stderr, "duration %" G_GINT64_FORMAT "\n", duration);
    } else {
        fprintf(stderr, "duration none\n");
    }
    const double seconds = atof(argv[3]);
    const gint64 at =
        seconds * GST_SECOND >= (double)G_MAXINT64 ? G_MAXINT64 : (gint64)(seconds * GST_SECOND);
    const gboolean refused = !gst_element_seek_simple(
        pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, at);
    if (refused) {
        fprintf(stderr, "refused\n");
    }
    gst_element_get_state(pipeline, NULL, NULL, 10 * GST_SECOND);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    long wanted = atol(argv[4]);
    gboolean first = TRUE;
    while (wanted > 0) {
        GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
        if (sample == NULL) {
            break;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (first) {
            fprintf(stderr, "first %" G_GUINT64_FORMAT "\n", GST_BUFFER_PTS(buffer));
            first = FALSE;
        }
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        long frames = (long)(map.size / 4);
        if (frames > wanted) {
            frames = wanted;
        }
        fwrite(map.data, 4, (size_t)frames, stdout);
        wanted -= frames;
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    /* Fewer frames only when the song ended first. */
    return refused ? 3 : 0;
}
