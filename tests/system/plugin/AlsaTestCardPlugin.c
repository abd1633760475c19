/* A sound card for the sound input tests, loaded by alsa-lib as external
 * plugins.
 *
 * The capture device: two channels of 32-bit floats at 48 kHz, always ready
 * (every read finds a period), channel c holding the constant 0.25 (c + 1).
 * With "overrun_after N" its N-th pointer query reports an overrun, as a
 * device whose buffer the reader did not empty in time.
 *
 * The control device: one stereo "Capture Volume" control, 0 to 100, both
 * channels at "volume" (80 when not given).
 *
 *   pcm_type.vexalotest { lib "<path of this module>" }
 *   ctl_type.vexalotest { lib "<path of this module>" }
 *   pcm.!default { type vexalotest; overrun_after 3 }
 *   ctl.!default { type vexalotest; volume 40 }
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Reads the plugin's one integer field `field` into value (left as it is
 * when absent); -EINVAL for any other field. */
static int read_config(snd_config_t *conf, const char *field, long *value)
{
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0 || strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 ||
            strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, field) == 0 && snd_config_get_integer(n, value) >= 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    return 0;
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

typedef struct {
    snd_pcm_ioplug_t io;
    int pipe_fds[2];
    long overrun_after;
    long pointer_queries;
} test_capture_t;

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
    test_capture_t *device = io->private_data;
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
    test_capture_t *device = io->private_data;
    close_poll_pipe(device->pipe_fds);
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

SND_PCM_PLUGIN_DEFINE_FUNC(vexalotest)
{
    long overrun_after = 0;
    (void)root;
    if (read_config(conf, "overrun_after", &overrun_after) < 0 || stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;

    test_capture_t *device = calloc(1, sizeof *device);
    if (device == NULL)
        return -ENOMEM;
    /* Always readable: a read never waits. */
    int err = open_poll_pipe(device->pipe_fds, 1);
    if (err < 0) {
        free(device);
        return err;
    }
    device->overrun_after = overrun_after;
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "Vexalo test capture";
    device->io.callback = &test_callbacks;
    device->io.private_data = device;
    device->io.poll_fd = device->pipe_fds[0];
    device->io.poll_events = POLLIN;

    err = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (err < 0) {
        close_poll_pipe(device->pipe_fds);
        free(device);
        return err;
    }
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_FLOAT_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_RATE, 48000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&device->io);
        return err;
    }
    *pcmp = device->io.pcm;
    return 0;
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
