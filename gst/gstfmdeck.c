/*
 * GStreamer plugin "fmdeck": SOP songs through libfmdeck.
 *
 *   typefinder  audio/x-sop   files that begin with the 7 bytes "vanteul"
 *   fmdeckdec   audio/x-sop -> audio/x-raw (S16LE or F32LE, stereo, 8000 to
 *               192000 Hz as downstream takes it, 48000 when it takes any)
 *
 * The decoder gathers the file from upstream (its first FMDECK_MAX_SONG_BYTES,
 * all that the library reads), opens it in the library at the negotiated
 * rate at upstream's end of stream, and then pushes the song from a task of
 * its own source pad. A song whose one pass lasts longer than measuring
 * goes (FMDECK_MEASURE_LIMIT_SECONDS) is refused with an error, as the
 * fmdeck program refuses to render it. It answers the duration in time (the
 * passes it is set to play: 1 by default, as a player expects a track to
 * end; 0 plays without end, and the duration is then unknown), seeks in
 * time as far as the library's seek reaches, and gives the title as a tag.
 *
 * Only this element's streaming thread renders; a seek pauses it first, and
 * every call into the library holds the element's song lock. A seek runs in
 * the library with the task paused and the song lock held, but not the
 * stream lock, which it takes only to change the segment and restart the
 * task; seeks come one at a time (the seek lock).
 */
#include <fmdeck/fmdeck.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <string.h>

#define PACKAGE            "fmdeck"
#define GST_PACKAGE_NAME   "fmdeck"
#define GST_PACKAGE_ORIGIN "fmdeck"

#define SOP_CAPS       "audio/x-sop"
#define DEFAULT_RATE   48000
#define DEFAULT_PASSES 1
#define BLOCK_FRAMES   1024
#define FRAME_CHANNELS 2
/* After a change of rate the song, opened again at the new rate, is brought
 * back to where it was by seeks of this much song at a time, one a turn of
 * the task, so that a seek or a state change waits for one at most. */
#define CATCH_UP_SECONDS 10.0

GST_DEBUG_CATEGORY_STATIC(fmdeckdec_debug);
#define GST_CAT_DEFAULT fmdeckdec_debug

#define GST_TYPE_FMDECK_DEC (gst_fmdeck_dec_get_type())
G_DECLARE_FINAL_TYPE(GstFmdeckDec, gst_fmdeck_dec, GST, FMDECK_DEC, GstElement)

struct _GstFmdeckDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    GMutex song_lock; /* held around every call into the library */
    GMutex seek_lock; /* one seek at a time */
    GByteArray* data; /* the file as it arrives */
    fmdeck_song* song;
    gint passes;
    gint rate;
    gboolean is_float;
    GstClockTime duration; /* GST_CLOCK_TIME_NONE without end */
    GstClockTime position; /* of the next frame */
    double catch_up;       /* where a song opened again must go, or < 0 */
    /* What the loop sends downstream before its next buffer when need_segment is set. Its stop, if
       valid, also bounds the rendering. */
    GstSegment segment;
    gboolean need_segment;
    /* Of the last seek, 0 when there was none. The segment and the end of stream carry it, so that
       the application can match them to its seek. */
    guint32 seqnum;
};

enum { PROP_0, PROP_PASSES };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(SOP_CAPS));

/* This is both the filter for negotiation and the answer to a caps query, so a format added here
   also has to be rendered in loop. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, "
                    "layout = (string) interleaved, channels = (int) 2, "
                    "channel-mask = (bitmask) 0x3, rate = (int) [ 8000, 192000 ]"));

G_DEFINE_TYPE(GstFmdeckDec, gst_fmdeck_dec, GST_TYPE_ELEMENT)

static GstClockTime time_of_seconds(double seconds) {
    /* The library gives negative seconds for a song without end or too long to measure. Adding 0.5
       rounds to the nearest nanosecond: 1024 frames at 48000 Hz are 21333333.3 ns and give
       21333333. */
    return seconds < 0 ? GST_CLOCK_TIME_NONE : (GstClockTime)(seconds * GST_SECOND + 0.5);
}

/* With the song lock held. */
static void update_duration(GstFmdeckDec* dec) {
    dec->duration = time_of_seconds(fmdeck_duration_seconds(dec->song));
}

static void close_song(GstFmdeckDec* dec) {
    g_mutex_lock(&dec->song_lock);
    fmdeck_close(dec->song);
    dec->song = NULL;
    g_mutex_unlock(&dec->song_lock);
    if (dec->data != NULL) {
        g_byte_array_unref(dec->data);
        dec->data = NULL;
    }
    dec->duration = GST_CLOCK_TIME_NONE;
    dec->position = 0;
    dec->catch_up = -1;
    dec->need_segment = TRUE;
    dec->seqnum = 0;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
}

/* The caps downstream takes, fixed towards 48000 Hz and 16 bits. */
static GstCaps* negotiate(GstFmdeckDec* dec) {
    GstCaps* template_caps = gst_pad_get_pad_template_caps(dec->srcpad);
    /* With no peer linked yet this gives back the filter, the whole template, which then fixates
       to 48000 Hz S16LE. */
    GstCaps* caps = gst_pad_peer_query_caps(dec->srcpad, template_caps);
    gst_caps_unref(template_caps);
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        return NULL;
    }
    /* Only the first structure counts, as the one preferred. The caps may be shared with others,
       so they are made writable before a field is fixed. */
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    /* A field that is already fixed stays as it is. The range 8000 to 192000 becomes 48000, and a
       list of 22050 and 44100 becomes 44100. */
    gst_structure_fixate_field_nearest_int(s, "rate", DEFAULT_RATE);
    gst_structure_fixate_field_string(s, "format", "S16LE");
    gst_structure_fixate_field_nearest_int(s, "channels", FRAME_CHANNELS);
    return gst_caps_fixate(caps);
}

/* Takes downstream's caps: the rate and the sample format. A new rate opens
 * the song again at it, to be brought back to the position it had by the
 * task's next turns. With the song lock held. */
static gboolean apply_caps(GstFmdeckDec* dec, GstCaps* caps, int* error) {
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gint rate = 0;
    gst_structure_get_int(s, "rate", &rate);
    const gchar* format = gst_structure_get_string(s, "format");
    dec->is_float = format != NULL && strcmp(format, "F32LE") == 0;
    if (dec->song != NULL && rate == dec->rate) {
        return TRUE;
    }
    fmdeck_song* song = fmdeck_open_memory(dec->data->data, dec->data->len, rate, error);
    if (song == NULL) {
        return FALSE;
    }
    fmdeck_set_passes(song, dec->passes);
    if (dec->song != NULL) {
        dec->catch_up = fmdeck_position_seconds(dec->song);
        fmdeck_close(dec->song);
    }
    dec->song = song;
    dec->rate = rate;
    update_duration(dec);
    return TRUE;
}

/* Negotiates with downstream and sends the caps: at the start, and again
 * whenever downstream asks (decodebin links its pad only once the first
 * caps are out, and what lies beyond it may want another rate). */
static gboolean negotiate_and_send(GstFmdeckDec* dec) {
    GstCaps* caps = negotiate(dec);
    if (caps == NULL) {
        GST_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), ("downstream takes no audio we give"));
        return FALSE;
    }
    int error = FMDECK_OK;
    /* The lock covers the library work only. The messages and events that follow run code outside
       the element, which may set a property and so need the same lock. */
    g_mutex_lock(&dec->song_lock);
    const gboolean opened = apply_caps(dec, caps, &error);
    g_mutex_unlock(&dec->song_lock);
    if (!opened) {
        gst_caps_unref(caps);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", fmdeck_error_string(error)), (NULL));
        return FALSE;
    }
    GST_DEBUG_OBJECT(dec, "caps %" GST_PTR_FORMAT, caps);
    /* The result is not looked at: caps are a sticky event, so a pad that is not linked yet keeps
       them and delivers them once it is. */
    gst_pad_push_event(dec->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    return TRUE;
}

static gboolean start_song(GstFmdeckDec* dec) {
    if (dec->data == NULL) {
        dec->data = g_byte_array_new();
    }
    if (!negotiate_and_send(dec)) {
        return FALSE;
    }
    g_mutex_lock(&dec->song_lock);
    const double pass = fmdeck_pass_seconds(dec->song);
    g_mutex_unlock(&dec->song_lock);
    if (pass < 0) {
        /* A stream of years, or one without end where an end was asked. */
        GST_ELEMENT_ERROR(dec, STREAM, DECODE,
                          ("1 pass lasts longer than %d hours (measuring gives up there)",
                           FMDECK_MEASURE_LIMIT_SECONDS / 3600),
                          (NULL));
        return FALSE;
    }
    const char* title = fmdeck_title(dec->song);
    GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "SOP (OPL3 FM)", NULL);
    if (title[0] != '\0') {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
    }
    if (GST_CLOCK_TIME_IS_VALID(dec->duration)) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, dec->duration, NULL);
    }
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
    gst_element_post_message(GST_ELEMENT(dec), gst_message_new_duration_changed(GST_OBJECT(dec)));
    return TRUE;
}

/* Called from within the task, where pausing takes effect once the current turn returns. The task
   is paused rather than stopped, so a later seek can start it again. */
static void push_eos(GstFmdeckDec* dec) {
    GstEvent* eos = gst_event_new_eos();
    if (dec->seqnum != 0) {
        gst_event_set_seqnum(eos, dec->seqnum);
    }
    gst_pad_push_event(dec->srcpad, eos);
    gst_pad_pause_task(dec->srcpad);
}

static void loop(GstPad* pad) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(gst_pad_get_parent(pad));
    if (dec == NULL) {
        return;
    }
    if (gst_pad_check_reconfigure(pad) && !negotiate_and_send(dec)) {
        gst_pad_pause_task(pad);
        gst_pad_push_event(pad, gst_event_new_eos());
        gst_object_unref(dec);
        return;
    }
    if (dec->catch_up >= 0) {
        g_mutex_lock(&dec->song_lock);
        const double next =
            MIN(dec->catch_up, fmdeck_position_seconds(dec->song) + CATCH_UP_SECONDS);
        if (fmdeck_seek_seconds(dec->song, next) != FMDECK_OK || next >= dec->catch_up) {
            dec->catch_up = -1;
        }
        g_mutex_unlock(&dec->song_lock);
        gst_object_unref(dec);
        return;
    }
    if (dec->need_segment) {
        GstEvent* segment = gst_event_new_segment(&dec->segment);
        if (dec->seqnum != 0) {
            gst_event_set_seqnum(segment, dec->seqnum);
        }
        gst_pad_push_event(pad, segment);
        dec->need_segment = FALSE;
    }

    gsize frames = BLOCK_FRAMES;
    if (GST_CLOCK_TIME_IS_VALID(dec->segment.stop)) {
        if (dec->position >= dec->segment.stop) {
            push_eos(dec);
            gst_object_unref(dec);
            return;
        }
        const guint64 left = gst_util_uint64_scale_ceil(dec->segment.stop - dec->position,
                                                        (guint64)dec->rate, GST_SECOND);
        frames = MIN(frames, left);
    }
    const gsize frame_bytes = FRAME_CHANNELS * (dec->is_float ? sizeof(float) : sizeof(int16_t));
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, frames * frame_bytes, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    g_mutex_lock(&dec->song_lock);
    const GstClockTime pts = time_of_seconds(fmdeck_position_seconds(dec->song));
    const size_t got = dec->is_float ? fmdeck_render_float(dec->song, (float*)map.data, frames)
                                     : fmdeck_render_s16(dec->song, (int16_t*)map.data, frames);
    const GstClockTime next = time_of_seconds(fmdeck_position_seconds(dec->song));
    g_mutex_unlock(&dec->song_lock);
    gst_buffer_unmap(buffer, &map);
    if (got == 0) {
        gst_buffer_unref(buffer);
        push_eos(dec);
        gst_object_unref(dec);
        return;
    }
    gst_buffer_set_size(buffer, (gssize)(got * frame_bytes));
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = next - pts;
    GST_BUFFER_OFFSET(buffer) = gst_util_uint64_scale_round(pts, (guint64)dec->rate, GST_SECOND);
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET(buffer) + got;
    dec->position = next;

    const GstFlowReturn flow = gst_pad_push(pad, buffer);
    if (flow == GST_FLOW_NOT_NEGOTIATED && gst_pad_needs_reconfigure(pad)) {
        GST_DEBUG_OBJECT(dec, "downstream wants other caps"); /* the next turn sends them */
    } else if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(dec, "pausing: %s", gst_flow_get_name(flow));
        gst_pad_pause_task(pad);
        if (flow == GST_FLOW_EOS || flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
            if (flow != GST_FLOW_EOS) {
                GST_ELEMENT_FLOW_ERROR(dec, flow);
            }
            gst_pad_push_event(pad, gst_event_new_eos());
        }
    } else if (got < frames && !GST_CLOCK_TIME_IS_VALID(dec->segment.stop)) {
        push_eos(dec); /* the end of the last pass */
    }
    gst_object_unref(dec);
}

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    GstFmdeckDec* dec = GST_FMDECK_DEC(parent);
    if (dec->data == NULL) {
        dec->data = g_byte_array_new();
    }
    /* Room for the whole file from the start, when upstream knows its size. */
    gint64 size = 0;
    if (dec->data->len == 0 && gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &size) &&
        size > 0) {
        g_byte_array_set_size(dec->data, (guint)MIN((guint64)size, FMDECK_MAX_SONG_BYTES));
        g_byte_array_set_size(dec->data, 0);
    }
    /* Bytes past the limit are never read: upstream is told it may end. */
    const gsize room = FMDECK_MAX_SONG_BYTES - dec->data->len;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        g_byte_array_append(dec->data, map.data, (guint)MIN(map.size, room));
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    return dec->data->len < FMDECK_MAX_SONG_BYTES ? GST_FLOW_OK : GST_FLOW_EOS;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
        /* Not passed on: it marks the end of the file's bytes, and downstream would stop before
           hearing anything. The loop sends an end of stream of its own after the song. */
        case GST_EVENT_EOS:
            gst_event_unref(event);
            /* The song is already open and its task set up, so a further end of stream changes
               nothing. */
            if (dec->song != NULL) {
                return TRUE;
            }
            if (!start_song(dec)) {
                /* The error is already posted; the end of stream keeps downstream from waiting for
                   data that will not come. */
                gst_pad_push_event(dec->srcpad, gst_event_new_eos());
                return FALSE;
            }
            return gst_pad_start_task(dec->srcpad, (GstTaskFunction)loop, dec->srcpad, NULL);
        case GST_EVENT_CAPS:
        case GST_EVENT_SEGMENT:
            /* The bytes' own: the song gets caps and a time segment of its own. */
            gst_event_unref(event);
            return TRUE;
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

static gboolean seek(GstFmdeckDec* dec, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0) {
        return FALSE;
    }
    g_mutex_lock(&dec->seek_lock);
    g_mutex_lock(&dec->song_lock);
    const gboolean open = dec->song != NULL;
    g_mutex_unlock(&dec->song_lock);
    if (!open) {
        g_mutex_unlock(&dec->seek_lock);
        return FALSE;
    }
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(dec->srcpad, flush_start);
    }
    /* Once paused, the task stays out of its loop until it is started again. */
    gst_pad_pause_task(dec->srcpad);
    GST_PAD_STREAM_LOCK(dec->srcpad);
    gboolean update = FALSE;
    GstSegment segment = dec->segment;
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    gst_segment_do_seek(&segment, rate, format, flags, start_type, (guint64)start, stop_type,
                        (guint64)stop, &update);

    g_mutex_lock(&dec->song_lock);
    int result = FMDECK_ERROR_ARGUMENT;
    GstClockTime landed = 0;
    if (dec->song != NULL) {
        result = fmdeck_seek_seconds(dec->song, (double)segment.position / GST_SECOND);
        landed = time_of_seconds(fmdeck_position_seconds(dec->song));
    }
    g_mutex_unlock(&dec->song_lock);
    GST_DEBUG_OBJECT(dec, "seek to %" GST_TIME_FORMAT ": %s", GST_TIME_ARGS(segment.position),
                     fmdeck_error_string(result));

    GST_PAD_STREAM_LOCK(dec->srcpad);
    if (result == FMDECK_OK) {
        /* The song's frames are where they are: the segment starts at the
         * frame the seek landed on. */
        segment.start = landed;
        segment.time = landed;
        segment.position = landed;
        dec->segment = segment;
        dec->position = landed;
        dec->catch_up = -1;
    } else if (flush) {
        /* Flushed for a seek refused: the stream goes on from where it
         * stands, in a segment of its own. */
        dec->segment.base = 0;
        dec->segment.start = dec->position;
        dec->segment.time = dec->position;
        dec->segment.position = dec->position;
    }
    if (result == FMDECK_OK || flush) {
        dec->need_segment = TRUE;
        dec->seqnum = seqnum;
    }
    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(dec->srcpad, flush_stop);
    }
    /* Not when the element stopped meanwhile (its pad is then inactive and
     * its song closed). */
    g_mutex_lock(&dec->song_lock);
    const gboolean still_open = dec->song != NULL;
    g_mutex_unlock(&dec->song_lock);
    if (still_open && GST_PAD_IS_ACTIVE(dec->srcpad)) {
        gst_pad_start_task(dec->srcpad, (GstTaskFunction)loop, dec->srcpad, NULL);
    }
    GST_PAD_STREAM_UNLOCK(dec->srcpad);
    g_mutex_unlock(&dec->seek_lock);
    return result == FMDECK_OK;
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        /* The handler owns the event and seek only reads it, so it is released here whether the
           seek was done or not. */
        const gboolean done = seek(dec, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(parent);
    GstFormat format;
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION:
            /* Without end, or too long to measure: unknown (-1), never 0. */
            gst_query_parse_duration(query, &format, NULL);
            if (format != GST_FORMAT_TIME || dec->song == NULL) {
                return FALSE;
            }
            gst_query_set_duration(
                query, GST_FORMAT_TIME,
                GST_CLOCK_TIME_IS_VALID(dec->duration) ? (gint64)dec->duration : -1);
            return TRUE;
        case GST_QUERY_POSITION:
            gst_query_parse_position(query, &format, NULL);
            if (format != GST_FORMAT_TIME || dec->song == NULL) {
                return FALSE;
            }
            gst_query_set_position(query, GST_FORMAT_TIME, (gint64)dec->position);
            return TRUE;
        case GST_QUERY_CAPS: {
            /* Any rate and either format, whatever was sent last: the song
             * opens again at another rate when downstream asks for one. */
            GstCaps* filter = NULL;
            gst_query_parse_caps(query, &filter);
            GstCaps* caps = gst_pad_get_pad_template_caps(pad);
            if (filter != NULL) {
                GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
                gst_caps_unref(caps);
                caps = both;
            }
            gst_query_set_caps_result(query, caps);
            gst_caps_unref(caps);
            return TRUE;
        }
        case GST_QUERY_SEEKING:
            gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
            if (format != GST_FORMAT_TIME) {
                return FALSE;
            }
            gst_query_set_seeking(
                query, GST_FORMAT_TIME, dec->song != NULL, 0,
                GST_CLOCK_TIME_IS_VALID(dec->duration) ? (gint64)dec->duration : -1);
            return TRUE;
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(element);
    /* The reset comes before the parent's change, which activates the pads and lets data flow in. */
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        close_song(dec);
    }
    GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(gst_fmdeck_dec_parent_class)->change_state(element, transition);
    /* The other way round on the way down: the parent first deactivates the pads, and stopping the
       task waits for the loop to leave. Only then can the song and its bytes be freed under
       nobody's feet. */
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        gst_pad_stop_task(dec->srcpad);
        close_song(dec);
    }
    return ret;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(object);
    if (id != PROP_PASSES) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    /* The application may set this while the task is rendering, so the library call has to wait
       for the current block. With no song open the value is just kept for apply_caps. */
    g_mutex_lock(&dec->song_lock);
    dec->passes = g_value_get_int(value);
    if (dec->song != NULL) {
        fmdeck_set_passes(dec->song, dec->passes);
        update_duration(dec);
    }
    g_mutex_unlock(&dec->song_lock);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* param) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(object);
    if (id != PROP_PASSES) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    g_value_set_int(value, dec->passes);
}

static void finalize(GObject* object) {
    GstFmdeckDec* dec = GST_FMDECK_DEC(object);
    close_song(dec);
    g_mutex_clear(&dec->song_lock);
    g_mutex_clear(&dec->seek_lock);
    G_OBJECT_CLASS(gst_fmdeck_dec_parent_class)->finalize(object);
}

static void gst_fmdeck_dec_class_init(GstFmdeckDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    g_object_class_install_property(
        object_class, PROP_PASSES,
        g_param_spec_int("passes", "Passes",
                         "Passes of the song before the stream ends (0: without end)", 0, G_MAXINT,
                         DEFAULT_PASSES, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    element_class->change_state = change_state;
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "SOP song decoder", "Codec/Decoder/Audio",
                                          "Plays SOP songs (OPL3 FM music) with libfmdeck",
                                          "fmdeck");
}

static void gst_fmdeck_dec_init(GstFmdeckDec* dec) {
    g_mutex_init(&dec->song_lock);
    g_mutex_init(&dec->seek_lock);
    dec->passes = DEFAULT_PASSES;
    dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(dec->sinkpad, sink_chain);
    gst_pad_set_event_function(dec->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);
    dec->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(dec->srcpad, src_event);
    gst_pad_set_query_function(dec->srcpad, src_query);
    gst_element_add_pad(GST_ELEMENT(dec), dec->srcpad);
    close_song(dec);
}

static void sop_type_find(GstTypeFind* find, gpointer unused) {
    (void)unused;
    /* Gives NULL when fewer than 7 bytes can be had, so a shorter file is passed over without a
       comparison. */
    const guint8* data = gst_type_find_peek(find, 0, 7);
    if (data != NULL && memcmp(data, "vanteul", 7) == 0) {
        gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, SOP_CAPS);
    }
}

static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(fmdeckdec_debug, "fmdeckdec", 0, "SOP song decoder");
    GstCaps* caps = gst_caps_new_empty_simple(SOP_CAPS);
    /* The primary rank lets decodebin pick the typefinder and the decoder by themselves. SOP_CAPS
       joins the two: what the typefinder suggests is what the decoder's sink pad accepts. */
    const gboolean found = gst_type_find_register(plugin, SOP_CAPS, GST_RANK_PRIMARY, sop_type_find,
                                                  "sop", caps, NULL, NULL);
    gst_caps_unref(caps);
    return found &&
           gst_element_register(plugin, "fmdeckdec", GST_RANK_PRIMARY, GST_TYPE_FMDECK_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, fmdeck,
                  "SOP songs (OPL3 FM music) played by libfmdeck", plugin_init, FMDECK_VERSION,
                  "MIT/X11", GST_PACKAGE_NAME, GST_PACKAGE_ORIGIN)
