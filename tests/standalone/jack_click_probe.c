/* A JACK client that checks a reverb running on the same JACK server: it plays
   one click into the reverb's inputs and records what comes back from its
   first output, then measures the recording.

     jack_click_probe <reverb client name>

   The reverb's ports are "<name>:in_1", "<name>:in_2" and "<name>:out_1". The
   recording (3 s) starts with 0.25 s of silence before the click. It passes
   (exit status 0) when that silence stays silent, the dry click comes back and
   a reverb tail follows it whose decay between 0.1 to 0.6 s and 1.6 to 2.1 s
   after the click gives a reverberation time from 1 to 5 s (the Standalone
   starts on a 2.2 s program). Every wait has a deadline; the server must
   already run (the client never starts one). */

#include <jack/jack.h>

#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* clickPort;
static jack_port_t* capturePort;
static float* recording;
static size_t recordingLength, clickAt;
static atomic_size_t recorded;
static atomic_int started;

static int process (jack_nframes_t frames, void* unused)
{
    (void) unused;
    float* out = (float*) jack_port_get_buffer (clickPort, frames);
    const float* in = (const float*) jack_port_get_buffer (capturePort, frames);
    memset (out, 0, sizeof (float) * frames);

    if (! atomic_load (&started))
        return 0;

    const size_t position = atomic_load (&recorded);

    if (position >= recordingLength)
        return 0;

    if (clickAt >= position && clickAt < position + frames)
        out[clickAt - position] = 1.0f;

    const size_t n = position + frames <= recordingLength ? frames : recordingLength - position;
    memcpy (recording + position, in, sizeof (float) * n);
    atomic_store (&recorded, position + n);
    return 0;
}

static double rms (size_t from, size_t to)
{
    double sum = 0.0;
    if (to > recordingLength)
        to = recordingLength;
    if (to <= from)
        return 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) recording[i] * recording[i];
    return sqrt (sum / (double) (to - from));
}

static int connectPorts (jack_client_t* client, const char* source, const char* destination)
{
    const int error = jack_connect (client, source, destination);
    if (error != 0)
        fprintf (stderr, "jack_click_probe: cannot connect %s to %s (error %d)\n", source, destination, error);
    return error == 0;
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: jack_click_probe <reverb client name>\n");
        return 2;
    }

    jack_status_t status;
    jack_client_t* client = jack_client_open ("zarn-click-probe", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "jack_click_probe: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    const double rate = jack_get_sample_rate (client);
    recordingLength = (size_t) (3.0 * rate);
    clickAt = (size_t) (0.25 * rate);
    recording = calloc (recordingLength, sizeof (float));
    clickPort = jack_port_register (client, "click", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    capturePort = jack_port_register (client, "capture", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    if (recording == NULL || clickPort == NULL || capturePort == NULL
        || jack_set_process_callback (client, process, NULL) != 0 || jack_activate (client) != 0)
    {
        fprintf (stderr, "jack_click_probe: cannot set up the client\n");
        return 1;
    }

    char in1[320], in2[320], out1[320], click[320], capture[320];
    snprintf (in1, sizeof in1, "%s:in_1", argv[1]);
    snprintf (in2, sizeof in2, "%s:in_2", argv[1]);
    snprintf (out1, sizeof out1, "%s:out_1", argv[1]);
    snprintf (click, sizeof click, "%s", jack_port_name (clickPort));
    snprintf (capture, sizeof capture, "%s", jack_port_name (capturePort));

    if (! connectPorts (client, click, in1) || ! connectPorts (client, click, in2)
        || ! connectPorts (client, out1, capture))
        return 1;

    atomic_store (&started, 1);

    /* The recording takes 3 s of the server's time; allow far more for a slow machine. */
    for (int waited = 0; atomic_load (&recorded) < recordingLength; waited += 10)
    {
        if (waited > 60000)
        {
            fprintf (stderr, "jack_click_probe: recorded only %zu of %zu frames in 60 s\n",
                     (size_t) atomic_load (&recorded), recordingLength);
            return 1;
        }
        usleep (10000);
    }

    jack_deactivate (client);
    jack_client_close (client);

    /* Before the click: silence. The click comes back dry within a few periods. */
    const double before = rms (0, clickAt);
    size_t peakAt = clickAt;
    for (size_t i = clickAt; i < recordingLength; ++i)
        if (fabsf (recording[i]) > fabsf (recording[peakAt]))
            peakAt = i;
    const float peak = fabsf (recording[peakAt]);

    /* The tail: from 0.1 to 0.6 s after the click, and from 1.6 to 2.1 s. */
    const double early = rms (peakAt + (size_t) (0.1 * rate), peakAt + (size_t) (0.6 * rate));
    const double late = rms (peakAt + (size_t) (1.6 * rate), peakAt + (size_t) (2.1 * rate));

    printf ("silence before the click: rms %.3g\n", before);
    printf ("click back after %.1f ms, peak %.3f\n", 1000.0 * (double) (peakAt - clickAt) / rate, peak);
    const double earlyDb = 20.0 * log10 (early + 1e-30), lateDb = 20.0 * log10 (late + 1e-30);
    const double reverbTime = earlyDb > lateDb ? 60.0 * 1.5 / (earlyDb - lateDb) : INFINITY;
    printf ("tail rms 0.1 to 0.6 s after it %.1f dB, 1.6 to 2.1 s after it %.1f dB: reverberation time %.2f s\n",
            earlyDb, lateDb, reverbTime);

    int ok = 1;
    if (before > 1e-6)
        ok = 0, printf ("FAIL: the output before the click is not silent\n");
    if (peak < 0.5f || peakAt - clickAt > (size_t) (0.1 * rate))
        ok = 0, printf ("FAIL: the dry click did not come back\n");
    if (earlyDb < -100.0)
        ok = 0, printf ("FAIL: no reverb tail after the click\n");
    else if (! (reverbTime >= 1.0 && reverbTime <= 5.0))
        ok = 0, printf ("FAIL: the tail does not decay as the starting program's\n");

    free (recording);
    return ok ? 0 : 1;
}
