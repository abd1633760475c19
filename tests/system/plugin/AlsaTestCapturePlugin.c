/* A capture device for the sound input tests, loaded by alsa-lib as an
 * external PCM plugin: two channels of 32-bit floats at 48 kHz, always ready
 * (every read finds a period), channel c holding the constant 0.25 (c + 1).
 * With "overrun_after N" its N-th pointer query reports an overrun, as a
 * device whose buffer the reader did not empty in time.
 *
 *   pcm_type.vexalotest { lib "<path of this module>" }
 *   pcm.!default { type vexalotest; overrun_after 3 }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The record behind one open capture device. It embeds the io structure alsa-lib works on, and
   io.private_data points back to the record, which is how the callbacks find it. */
typedef struct {
    snd_pcm_ioplug_t io;
    /* One byte is written at open and never read, so the read end stays readable and a poll
       returns at once. */
    int pipe_fds[2];
    /* Zero, the default, or a negative number means no overrun. */
    long overrun_after;
    /* Counted from the open and not reset by start or stop, so a reader that recovers from the
       overrun does not meet it again. */
    long pointer_queries;
} test_capture_t;

/* Nothing to start: the position follows the reader's own, not a clock. */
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
    /* With overrun_after 3, queries 1 and 2 give a position, the third fails, and the fourth gives
       a position again. */
    if (device->overrun_after > 0 && device->pointer_queries == device->overrun_after)
        return -EPIPE;
    /* With a period of 256 and a buffer of 1024, a reader at 1000 is told (1000 + 256) % 1024 =
       232, which is 256 frames ahead once wrapped. */
    return (snd_pcm_sframes_t)((io->appl_ptr + io->period_size) % io->buffer_size);
}

static snd_pcm_sframes_t test_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    for (unsigned c = 0; c < io->channels; c++) {
        /* Areas count in bits, hence the division by 8. In interleaved stereo floats the step is
           64, so channel 1 (first = 32) at offset 10 begins at byte (32 + 640) / 8 = 84. */
        char *base = (char *)areas[c].addr + (areas[c].first + areas[c].step * offset) / 8;
        for (snd_pcm_uframes_t f = 0; f < size; f++)
            *(float *)(base + f * (areas[c].step / 8)) = 0.25f * (float)(c + 1);
    }
    return (snd_pcm_sframes_t)size;
}

/* Frees the record that io itself lies in, so io must not be used afterwards. */
static int test_close(snd_pcm_ioplug_t *io)
{
    test_capture_t *device = io->private_data;
    close(device->pipe_fds[0]);
    close(device->pipe_fds[1]);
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
    snd_config_iterator_t i, next;
    long overrun_after = 0;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0 || strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 ||
            strcmp(id, "hint") == 0)
            continue;
        /* A value that is not an integer falls through to the error below, like an unknown name. */
        if (strcmp(id, "overrun_after") == 0 && snd_config_get_integer(n, &overrun_after) >= 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;

    test_capture_t *device = calloc(1, sizeof *device);
    if (device == NULL)
        return -ENOMEM;
    if (pipe(device->pipe_fds) < 0) {
        free(device);
        return -errno;
    }
    /* Always readable. */
    if (write(device->pipe_fds[1], "x", 1) != 1) {
        close(device->pipe_fds[0]);
        close(device->pipe_fds[1]);
        free(device);
        return -EIO;
    }
    device->overrun_after = overrun_after;
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "Vexalo test capture";
    device->io.callback = &test_callbacks;
    device->io.private_data = device;
    device->io.poll_fd = device->pipe_fds[0];
    device->io.poll_events = POLLIN;

    /* Reads the fields set above. Until it succeeds no PCM owns the record, so a failure releases
       it by hand. */
    int err = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (err < 0) {
        close(device->pipe_fds[0]);
        close(device->pipe_fds[1]);
        free(device);
        return err;
    }
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_FLOAT_LE};
    /* The PCM must exist before its parameters are limited. At least two periods are needed: with
       one, the pointer's position would wrap onto the reader's own and look like an empty buffer. */
    if ((err = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&device->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_RATE, 48000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&device->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        /* Runs test_close, which closes the pipe and frees the record; doing so here as well would
           free it twice. */
        snd_pcm_ioplug_delete(&device->io);
        return err;
    }
    *pcmp = device->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(vexalotest);
