# The main document starts: the script module of the mixer's interface is
# bound in the global scene's namespace, where the program's calls find it.
global vexaloscriptinterface
import vexaloscriptinterface
