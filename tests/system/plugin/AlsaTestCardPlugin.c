/* A sound card for the sound tests, loaded by alsa-lib as external plugins.
 *
 * The capture device: two channels of 32-bit floats at 48 kHz, always ready
 * (every read finds a period), channel c holding the constant 0.25 (c + 1).
 * With "overrun_after N" its N-th pointer query reports an overrun, as a
 * device whose buffer the reader did not empty in time.
 *
 * The playback device: two channels of 16-bit integers at 48 kHz that takes
 * every period at once, as ALSA's null device does. Its drain waits as long
 * as a card's would with "card_drain 1": until what was written since the
 * start would have played at 48 kHz (at most the buffer). With
 * "drain_hold PATH" the drain then waits while the file PATH exists, so that a
 * test holds it as long as it likes; the file PATH.draining is there while it
 * waits.
 *
 * The control device: one stereo "Capture Volume" control, 0 to 100, both
 * channels at "volume" (80 when not given).
 *
 *   pcm_type.vexalotest { lib "<path of this module>" }
 *   ctl_type.vexalotest { lib "<path of this module>" }
 *   pcm.!default { type vexalotest; overrun_after 3 }
 *   pcm.!default { type vexalotest; card_drain 1; drain_hold "/tmp/x/hold" }
 *   ctl.!default { type vexalotest; volume 40 }
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The fields a device takes: integers, or a string (text). */
typedef struct {
    const char *name;
    long *value;
    const char **text;
} config_field_t;

/* Reads the fields given into their places (left as they are when absent);
 * -EINVAL for any other field, or one of the wrong kind. */
static int read_fields(snd_config_t *conf, const config_field_t *fields, unsigned count)
{
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0 || strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 ||
            strcmp(id, "hint") == 0)
            continue;
        unsigned f = 0;
        while (f < count && strcmp(id, fields[f].name) != 0)
            f++;
        if (f < count && fields[f].value != NULL && snd_config_get_integer(n, fields[f].value) >= 0)
            continue;
        if (f < count && fields[f].text != NULL && snd_config_get_string(n, fields[f].text) >= 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    return 0;
}

/* Reads the plugin's one integer field `field` into value (left as it is
 * when absent); -EINVAL for any other field. */
static int read_config(snd_config_t *conf, const char *field, long *value)
{
    const config_field_t fields[] = {{field, value, NULL}};
    return read_fields(conf, fields, 1);
}

/* The descriptor a device polls: a pipe, readable or never readable. */
static int open_poll_pipe(int fds[2], int readable)
{
    if (pipe(fds) < 0)
        return -errno;
    if (readable && write(fds[1], "x", 1) != 1) {
        close(fds[0]);
        close(fds[1]);
        return -EIO;
    }
    return 0;
}

static void close_poll_pipe(int fds[2])
{
    close(fds[0]);
    close(fds[1]);
}

/* A device of the card. */
typedef struct {
    snd_pcm_ioplug_t io;
    int pipe_fds[2];
    /* Capture. */
    long overrun_after;
    long pointer_queries;
    /* Playback. */
    long card_drain;
    char *drain_hold;
    snd_pcm_uframes_t written; /* since the last prepare */
    struct timespec started;
} test_pcm_t;

static int test_start(snd_pcm_ioplug_t *io)
{
    (void)io;
    return 0;
}

static int test_stop(snd_pcm_ioplug_t *io)
{
    (void)io;
    return 0;
}

/* One period beyond what the reader took: a read never waits. */
static snd_pcm_sframes_t test_pointer(snd_pcm_ioplug_t *io)
{
    test_pcm_t *device = io->private_data;
    device->pointer_queries++;
    if (device->overrun_after > 0 && device->pointer_queries == device->overrun_after)
        return -EPIPE;
    return (snd_pcm_sframes_t)((io->appl_ptr + io->period_size) % io->buffer_size);
}

static snd_pcm_sframes_t test_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    for (unsigned c = 0; c < io->channels; c++) {
        char *base = (char *)areas[c].addr + (areas[c].first + areas[c].step * offset) / 8;
        for (snd_pcm_uframes_t f = 0; f < size; f++)
            *(float *)(base + f * (areas[c].step / 8)) = 0.25f * (float)(c + 1);
    }
    return (snd_pcm_sframes_t)size;
}

static int test_close(snd_pcm_ioplug_t *io)
{
    test_pcm_t *device = io->private_data;
    close_poll_pipe(device->pipe_fds);
    free(device->drain_hold);
    free(device);
    return 0;
}

static const snd_pcm_ioplug_callback_t test_callbacks = {
    .start = test_start,
    .stop = test_stop,
    .pointer = test_pointer,
    .transfer = test_transfer,
    .close = test_close,
};

/* --- The playback device --------------------------------------------------- */

static int playback_prepare(snd_pcm_ioplug_t *io)
{
    test_pcm_t *device = io->private_data;
    device->written = 0;
    clock_gettime(CLOCK_MONOTONIC, &device->started);
    return 0;
}

static int playback_start(snd_pcm_ioplug_t *io)
{
    test_pcm_t *device = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &device->started);
    return 0;
}

/* Everything written is taken: a write never waits. */
static snd_pcm_sframes_t playback_pointer(snd_pcm_ioplug_t *io)
{
    return (snd_pcm_sframes_t)(io->appl_ptr % io->buffer_size);
}

static snd_pcm_sframes_t playback_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    test_pcm_t *device = io->private_data;
    (void)areas;
    (void)offset;
    device->written += size;
    return (snd_pcm_sframes_t)size;
}

/* The frames a card would still hold: written, not yet played since the
 * start, at most the buffer. */
static snd_pcm_uframes_t frames_still_playing(const test_pcm_t *device)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double seconds = (double)(now.tv_sec - device->started.tv_sec) +
                           (double)(now.tv_nsec - device->started.tv_nsec) / 1e9;
    const double played = seconds * (double)device->io.rate;
    if (played >= (double)device->written)
        return 0;
    const snd_pcm_uframes_t left = device->written - (snd_pcm_uframes_t)played;
    return left < device->io.buffer_size ? left : device->io.buffer_size;
}

static int playback_drain(snd_pcm_ioplug_t *io)
{
    test_pcm_t *device = io->private_data;
    if (device->card_drain) {
        const double seconds = (double)frames_still_playing(device) / (double)io->rate;
        const struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
        nanosleep(&wait, NULL);
    }
    if (device->drain_hold != NULL) {
        char mark[4096];
        snprintf(mark, sizeof mark, "%s.draining", device->drain_hold);
        const int marked = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marked >= 0)
            close(marked);
        const struct timespec step = {0, 1000000};
        while (access(device->drain_hold, F_OK) == 0)
            nanosleep(&step, NULL);
        unlink(mark);
    }
    return 0;
}

static const snd_pcm_ioplug_callback_t playback_callbacks = {
    .start = playback_start,
    .stop = test_stop,
    .pointer = playback_pointer,
    .transfer = playback_transfer,
    .close = test_close,
    .prepare = playback_prepare,
    .drain = playback_drain,
};

/* The parameters both devices offer, in one format. */
static int offer_parameters(snd_pcm_ioplug_t *io, unsigned int format)
{
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, &format)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 48000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
        return err;
    return 0;
}

/* Makes the device of a record that holds io (its private data set) and a
 * poll pipe, always ready, so that a read or a write never waits. On a
 * failure the record is given up through the close callback. */
static int make_device(snd_pcm_ioplug_t *io, int pipe_fds[2], const char *device_name,
                       const snd_pcm_ioplug_callback_t *callbacks, unsigned int format, const char *name,
                       snd_pcm_stream_t stream, int mode, snd_pcm_t **pcmp)
{
    const int capture = stream == SND_PCM_STREAM_CAPTURE;
    int err = open_poll_pipe(pipe_fds, capture);
    if (err < 0) {
        pipe_fds[0] = pipe_fds[1] = -1;
        callbacks->close(io);
        return err;
    }
    io->version = SND_PCM_IOPLUG_VERSION;
    io->name = device_name;
    io->callback = callbacks;
    io->poll_fd = capture ? pipe_fds[0] : pipe_fds[1];
    io->poll_events = capture ? POLLIN : POLLOUT;
    err = snd_pcm_ioplug_create(io, name, stream, mode);
    if (err < 0) {
        callbacks->close(io);
        return err;
    }
    if ((err = offer_parameters(io, format)) < 0) {
        snd_pcm_ioplug_delete(io);
        return err;
    }
    *pcmp = io->pcm;
    return 0;
}

static int open_playback(snd_pcm_t **pcmp, const char *name, snd_config_t *conf, int mode)
{
    long card_drain = 0;
    const char *drain_hold = NULL;
    const config_field_t fields[] = {{"card_drain", &card_drain, NULL}, {"drain_hold", NULL, &drain_hold}};
    if (read_fields(conf, fields, 2) < 0)
        return -EINVAL;

    test_pcm_t *device = calloc(1, sizeof *device);
    if (device == NULL)
        return -ENOMEM;
    device->card_drain = card_drain;
    device->drain_hold = drain_hold != NULL ? strdup(drain_hold) : NULL;
    device->io.private_data = device;
    return make_device(&device->io, device->pipe_fds, "Vexalo test playback", &playback_callbacks,
                       SND_PCM_FORMAT_S16_LE, name, SND_PCM_STREAM_PLAYBACK, mode, pcmp);
}

SND_PCM_PLUGIN_DEFINE_FUNC(vexalotest)
{
    (void)root;
    if (stream == SND_PCM_STREAM_PLAYBACK)
        return open_playback(pcmp, name, conf, mode);
    long overrun_after = 0;
    if (read_config(conf, "overrun_after", &overrun_after) < 0)
        return -EINVAL;

    test_pcm_t *device = calloc(1, sizeof *device);
    if (device == NULL)
        return -ENOMEM;
    device->overrun_after = overrun_after;
    device->io.private_data = device;
    return make_device(&device->io, device->pipe_fds, "Vexalo test capture", &test_callbacks, SND_PCM_FORMAT_FLOAT_LE,
                       name, stream, mode, pcmp);
}

SND_PCM_PLUGIN_SYMBOL(vexalotest);

/* --- The control device ---------------------------------------------------- */

typedef struct {
    snd_ctl_ext_t ext;
    int pipe_fds[2];
    long volume[2];
} test_control_t;

static int control_elem_count(snd_ctl_ext_t *ext)
{
    (void)ext;
    return 1;
}

static int control_elem_list(snd_ctl_ext_t *ext, unsigned int offset, snd_ctl_elem_id_t *id)
{
    (void)ext;
    if (offset != 0)
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, "Capture Volume");
    return 0;
}

static snd_ctl_ext_key_t control_find_elem(snd_ctl_ext_t *ext, const snd_ctl_elem_id_t *id)
{
    (void)ext;
    return strcmp(snd_ctl_elem_id_get_name(id), "Capture Volume") == 0 ? 0 : SND_CTL_EXT_KEY_NOT_FOUND;
}

static int control_get_attribute(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, int *type, unsigned int *acc,
                                 unsigned int *count)
{
    (void)ext;
    (void)key;
    *type = SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = 2;
    return 0;
}

static int control_get_integer_info(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *imin, long *imax,
                                    long *istep)
{
    (void)ext;
    (void)key;
    *imin = 0;
    *imax = 100;
    *istep = 1;
    return 0;
}

static int control_read_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
    test_control_t *control = ext->private_data;
    (void)key;
    value[0] = control->volume[0];
    value[1] = control->volume[1];
    return 0;
}

static int control_write_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
    test_control_t *control = ext->private_data;
    (void)key;
    const int changed = value[0] != control->volume[0] || value[1] != control->volume[1];
    control->volume[0] = value[0];
    control->volume[1] = value[1];
    return changed;
}

static int control_read_event(snd_ctl_ext_t *ext, snd_ctl_elem_id_t *id, unsigned int *event_mask)
{
    (void)ext;
    (void)id;
    (void)event_mask;
    return -EAGAIN;
}

static void control_close(snd_ctl_ext_t *ext)
{
    test_control_t *control = ext->private_data;
    close_poll_pipe(control->pipe_fds);
    free(control);
}

static const snd_ctl_ext_callback_t control_callbacks = {
    .close = control_close,
    .elem_count = control_elem_count,
    .elem_list = control_elem_list,
    .find_elem = control_find_elem,
    .get_attribute = control_get_attribute,
    .get_integer_info = control_get_integer_info,
    .read_integer = control_read_integer,
    .write_integer = control_write_integer,
    .read_event = control_read_event,
};

SND_CTL_PLUGIN_DEFINE_FUNC(vexalotest)
{
    long volume = 80;
    (void)root;
    if (read_config(conf, "volume", &volume) < 0)
        return -EINVAL;

    test_control_t *control = calloc(1, sizeof *control);
    if (control == NULL)
        return -ENOMEM;
    /* Never readable: there are no events. */
    int err = open_poll_pipe(control->pipe_fds, 0);
    if (err < 0) {
        free(control);
        return err;
    }
    control->volume[0] = control->volume[1] = volume;
    control->ext.version = SND_CTL_EXT_VERSION;
    control->ext.card_idx = 0;
    strcpy(control->ext.id, "VexaloTest");
    strcpy(control->ext.driver, "VexaloTest");
    strcpy(control->ext.name, "Vexalo test card");
    strcpy(control->ext.longname, "Vexalo test card");
    strcpy(control->ext.mixername, "Vexalo test mixer");
    control->ext.poll_fd = control->pipe_fds[0];
    control->ext.callback = &control_callbacks;
    control->ext.private_data = control;

    err = snd_ctl_ext_create(&control->ext, name, mode);
    if (err < 0) {
        close_poll_pipe(control->pipe_fds);
        free(control);
        return err;
    }
    *handlep = control->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(vexalotest);
