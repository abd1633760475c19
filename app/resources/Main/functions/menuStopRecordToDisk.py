# The recording to disk stops: its movie is finished.
if outputs is not None:
    outputs.recorder.stopRecordToDisk()
