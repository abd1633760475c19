# The logical record is saved into a file the user chooses.
if outputs is not None:
    outputs.recorder.saveLogicalRecord()
