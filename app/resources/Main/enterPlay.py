# The main document starts: the script module of the mixer's interface is
# bound in the global scene's namespace, where the program's calls find it,
# and the mixer opens its output window.
global vexaloscriptinterface, mixer, outputs
import vexaloscriptinterface
mixer = VexaloMixer(ky3)
outputs = VexaloOutputs(ky3, mixer)
vexaloscriptinterface.setRecorder(outputs.recorder)
vexaloscriptinterface.setProject(mixer)
vexaloscriptinterface.setOutputs(outputs)
