# The main document stops: the script module outlives it, so it lets go of
# the document's layers and of the mixer that shows them.
global mixer, outputs
vexaloscriptinterface.setRecorder(None)
vexaloscriptinterface.setProject(None)
vexaloscriptinterface.setOutputs(None)
if outputs is not None:
    outputs.release()
outputs = None
vexaloscriptinterface.setLayerStack([])
mixer = None
