/*
 * Opens, starts, ends and restarts decoder threads over one input; Launch clears both stop flags
 * before new threads can read them.
 */
#include "CodecDecoder.h"

int CCodecDecoder::Launch() {
    m_stop = false;
    m_quietEnd = false;
    return StartDecoderThread();
}

int CCodecDecoder::Start() {
    int rc = OpenStream();
    if (rc == TARQUO_OK) rc = Launch();
    if (rc != TARQUO_OK) FreeContexts();
    return rc;
}

void CCodecDecoder::Stop() {
    RequestStop();
    JoinThreads();
    FreeContexts();
}

int CCodecDecoder::EndThreads() {
    if (!IsInputOpen()) return TARQUO_ERR_NOT_READY;
    // Set before the stop request, so that a thread it ends already finds TellEnd silenced.
    m_quietEnd = true;
    RequestStop();
    JoinThreads();
    return TARQUO_OK;
}

int CCodecDecoder::RestartThreads() {
    if (ContextsBusy()) return TARQUO_ERR_NOT_READY;
    JoinThreads();
    const int rc = ReopenCodec();
    if (rc != TARQUO_OK) return rc;
    MarkRestarted();
    return Launch();
}
