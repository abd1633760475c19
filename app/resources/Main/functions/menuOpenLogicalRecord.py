# A logical record file the user chooses replaces the record kept now.
if outputs is not None:
    outputs.recorder.openLogicalRecord()
