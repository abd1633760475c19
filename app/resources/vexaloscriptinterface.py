"""The mixer's interface as the program reaches it.

The main document binds this module in its global scene's namespace and
hands it its layer stack (setLayerStack); the program calls the functions
below there, each with the arguments and result it relies on. The mixer's
values live here: every change goes through setValue, whether it comes from a
key, the editor or a module, and the main document shows it.

The mixer keeps two layer sets, A and B, of 1 to 16 layers each; the output
shows one of them (the keywords "ctrl_layerStack_setGroupA" and
"ctrl_layerStack_setGroupB" choose it), and the stack is the layers of the set
shown. Layer positions as the program passes them: 1 is the bottom layer of the
stack, n the n-th from the bottom, and 0 the focused layer. getStackLayerId
and getFocusLayerPosition answer positions in the stack counted from 0 (the
program adds one).

Pixel filters: modules give a layer filter lists to run before
(setPixelFiltersPRE) and after (setPixelFiltersPOST) the others; the layer's
world object gets every module's PRE list, then every module's POST list,
modules in the order they first set one (updatePixelFilters). The mixer hands
a layer its filters again whenever it gives it a new representation.

Nothing raises into the caller: a wrong argument, an unknown keyword or a
fault inside answers None and prints one line. A function whose part of the
application is not built yet (recording, multi-output)
answers its neutral result and says so once.
"""

import copy
import functools
import numbers

BLEND_MODES = ("NORMAL", "ADD", "MULTIPLY", "SCREEN")


def _say(text):
    print("vexaloscriptinterface: " + text)


_told = set()


def _notYet(function, what):
    """Says once per function that its part of the application is missing."""
    if function not in _told:
        _told.add(function)
        _say("%s: %s" % (function, what))


def _isNumber(value):
    return isinstance(value, numbers.Real)


def _isInteger(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _isText(value):
    return isinstance(value, str)


def _isAnything(value):
    return True


_KIND_NAMES = {_isNumber: "a number", _isInteger: "an integer", _isText: "a string", _isAnything: "an object"}


def _contract(*kinds):
    """A function of the interface: its arguments are checked against kinds,
    and a wrong one, a wrong count or any fault answers None with one line."""

    def wrap(function):
        @functools.wraps(function)
        def call(*arguments):
            name = function.__name__
            if len(arguments) != len(kinds):
                _say("%s takes %d arguments, not %d" % (name, len(kinds), len(arguments)))
                return None
            for position, (value, kind) in enumerate(zip(arguments, kinds)):
                if not kind(value):
                    _say("%s: argument %d must be %s, not %s"
                         % (name, position + 1, _KIND_NAMES[kind], type(value).__name__))
                    return None
            try:
                return function(*arguments)
            except Exception as fault:
                _say("%s: %s: %s" % (name, type(fault).__name__, fault))
                return None
        return call
    return wrap


class LayerState(object):
    """The mixer's values of one layer of the stack."""

    def __init__(self, layerId, name=""):
        self.layerId = layerId
        self.name = name
        self.x = 0.0
        self.y = 0.0
        self.opacity = 1.0
        self.visible = True
        self.blend = BLEND_MODES[0]
        self.media = ""
        # A module's drawing shown in place of the media (setLayerToCanvas),
        # how many times one was sent, and its caption.
        self.canvas = None
        self.canvasSends = 0
        self.caption = ""
        # The world object that shows the layer (the mixer sets it), and the
        # modules' filter lists: module name to a copy of its list.
        self.worldObject = None
        self.filtersPRE = {}
        self.filtersPOST = {}
        # What the layer shows while it has no media: "" nothing, or a
        # picture of the mixer's own ("TEST_IMAGE", "CAPTION").
        self.picture = ""


def defaultKeyDict():
    """The key table the mixer starts with: key name to target ("keyword
    value"), as the keyDown handler receives the key."""
    table = {}
    for digit in "1234":
        table[digit] = "layer_focus " + digit
    table["LEFTARROW"] = "layer_move_x -16"
    table["RIGHTARROW"] = "layer_move_x 16"
    table["TOPARROW"] = "layer_move_y 16"
    table["BOTTOMARROW"] = "layer_move_y -16"
    table["+"] = "layer_opacity_step 0.1"
    table["-"] = "layer_opacity_step -0.1"
    table["h"] = "layer_visible_toggle"
    table["b"] = "layer_blend_next"
    return table


SET_NAMES = ("A", "B")
MAX_LAYERS = 16
_sets = {"A": [], "B": []}  # LayerState, bottom first, per set
_shownSet = "A"
_stack = _sets["A"]  # the layers of the set shown
_focus = 0           # position of the focused layer (1 is the bottom), 0 for none
_listener = None     # the main document's listener(position, keyword), called after each change
_focusedControl = ""
_keyDict = defaultKeyDict()
_midiKeyDict = {}
_multiPanelSetup = {}
_recorder = None     # the main document's recordings (setRecorder), or None
_project = None      # the main document's mixer, which knows whether its project changed (setProject), or None
_outputs = None      # the main document's multi-output panels (setOutputs), or None
_asking = ""         # the module whose setValue the listener is showing ("" for none)


def setLayerSets(setA, setB, shown, listener=None):
    """The main document's two layer sets (LayerState objects, bottom first),
    the name of the set shown and the function it shows a change with:
    listener(position, keyword). The first layer of the shown set gets the
    focus."""
    global _sets, _shownSet, _stack, _focus, _listener
    _sets = {"A": list(setA), "B": list(setB)}
    _shownSet = shown if shown in _sets else "A"
    _stack = _sets[_shownSet]
    _focus = 1 if _stack else 0
    _listener = listener


def setLayerStack(layers, listener=None):
    """The main document's layers as set A, shown, with an empty set B."""
    setLayerSets(layers, [], "A", listener)


def layerSet(name):
    """The very list of a set's layers (bottom first): the mixer changes it in
    place and then calls stackChanged."""
    return _sets[name]


def shownSet():
    """The name of the set the output shows."""
    return _shownSet


def otherSet():
    """The name of the set the output does not show."""
    return "B" if _shownSet == "A" else "A"


def stackChanged():
    """Layers were added to or removed from the shown set: the focus stays on
    a layer of the stack."""
    global _focus
    if _focus > len(_stack):
        _focus = len(_stack)
    if _focus < 1 and _stack:
        _focus = 1


def _showSet(name):
    global _shownSet, _stack
    _shownSet = name
    _stack = _sets[name]
    stackChanged()


def layerAt(position):
    """The LayerState at a position as the program counts it (0 the focused
    layer); None when there is none."""
    if position == 0:
        position = _focus
    if 1 <= position <= len(_stack):
        return _stack[position - 1]
    return None


def positionOf(layer):
    """The position (1 the bottom) of a LayerState; 0 when not in the stack."""
    for index, candidate in enumerate(_stack):
        if candidate is layer:
            return index + 1
    return 0


def keyTarget(target):
    """(keyword, value) of a key table target "keyword [value]"; the value
    is 1.0 when the target gives none. None for a target that is not text
    or whose value is not a number."""
    if not isinstance(target, str) or not target.strip():
        return None
    parts = target.split(None, 1)
    try:
        value = float(parts[1]) if len(parts) > 1 else 1.0
    except ValueError:
        return None
    return parts[0], value


# The keywords setValue accepts: (kind of value, whether it names a layer,
# setter(layer, value) -> the value getValue then answers, getter(layer)).

def _clampOpacity(value):
    return min(1.0, max(0.0, float(value)))


def _setFocus(layer, value):
    global _focus
    position = int(value)
    if not 1 <= position <= len(_stack):
        raise ValueError("no layer at position %d" % position)
    _focus = position
    return _focus


def _setX(layer, value):
    layer.x = float(value)
    return layer.x


def _setY(layer, value):
    layer.y = float(value)
    return layer.y


def _moveX(layer, value):
    layer.x += float(value)
    return layer.x


def _moveY(layer, value):
    layer.y += float(value)
    return layer.y


def _setOpacity(layer, value):
    layer.opacity = _clampOpacity(value)
    return layer.opacity


def _stepOpacity(layer, value):
    layer.opacity = round(_clampOpacity(layer.opacity + float(value)), 6)
    return layer.opacity


def _setVisible(layer, value):
    layer.visible = bool(value)
    return layer.visible


def _toggleVisible(layer, value):
    layer.visible = not layer.visible
    return layer.visible


def _setBlend(layer, value):
    if isinstance(value, str):
        if value not in BLEND_MODES:
            raise ValueError("unknown blend mode %r" % value)
        layer.blend = value
    else:
        layer.blend = BLEND_MODES[int(value) % len(BLEND_MODES)]
    return layer.blend


def _nextBlend(layer, value):
    layer.blend = BLEND_MODES[(BLEND_MODES.index(layer.blend) + 1) % len(BLEND_MODES)]
    return layer.blend


def _setMedia(layer, value):
    layer.media = value
    layer.canvas = None
    return layer.media


def _setFocusedControl(layer, value):
    global _focusedControl
    _focusedControl = value
    return _focusedControl


def _setGroup(name):
    def choose(layer, value):
        if value:
            _showSet(name)
        return 1 if _shownSet == name else 0
    return choose


def _isBlend(value):
    return isinstance(value, str) or _isNumber(value)


_KIND_NAMES[_isBlend] = "a blend mode name or number"

_KEYWORDS = {
    "layer_focus": (_isNumber, False, _setFocus, lambda layer: _focus),
    "layer_x": (_isNumber, True, _setX, lambda layer: layer.x),
    "layer_y": (_isNumber, True, _setY, lambda layer: layer.y),
    "layer_move_x": (_isNumber, True, _moveX, lambda layer: layer.x),
    "layer_move_y": (_isNumber, True, _moveY, lambda layer: layer.y),
    "layer_opacity": (_isNumber, True, _setOpacity, lambda layer: layer.opacity),
    "layer_opacity_step": (_isNumber, True, _stepOpacity, lambda layer: layer.opacity),
    "layer_visible": (_isNumber, True, _setVisible, lambda layer: layer.visible),
    "layer_visible_toggle": (_isNumber, True, _toggleVisible, lambda layer: layer.visible),
    "layer_blend": (_isBlend, True, _setBlend, lambda layer: layer.blend),
    "layer_blend_next": (_isNumber, True, _nextBlend, lambda layer: layer.blend),
    "layer_media": (_isText, True, _setMedia, lambda layer: layer.media),
    "ctrl_ui_focusedControl": (_isText, False, _setFocusedControl, lambda layer: _focusedControl),
    "ctrl_layerStack_setGroupA": (_isNumber, False, _setGroup("A"), lambda layer: 1 if _shownSet == "A" else 0),
    "ctrl_layerStack_setGroupB": (_isNumber, False, _setGroup("B"), lambda layer: 1 if _shownSet == "B" else 0),
}


def _keywordTarget(function, keyword, layerPosition):
    """The keyword's row and its layer (None for a keyword of no layer);
    None when the keyword or the layer is not there (said in one line)."""
    row = _KEYWORDS.get(keyword)
    if row is None:
        _say("%s: unknown keyword %r" % (function, keyword))
        return None
    layer = None
    if row[1]:
        layer = layerAt(layerPosition)
        if layer is None:
            _say("%s: no layer at position %d for %r" % (function, layerPosition, keyword))
            return None
    return row, layer


@_contract(_isText, _isAnything, _isInteger, _isText)
def setValue(keyword, value, layerPosition, moduleName):
    """Sets the value behind keyword for the layer at layerPosition (0 the
    focused layer); answers the value getValue then answers, or None. The
    listener learns the module asking from askingModule()."""
    global _asking
    found = _keywordTarget("setValue", keyword, layerPosition)
    if found is None:
        return None
    (kind, namesLayer, setter, getter), layer = found
    if not kind(value):
        _say("setValue: %r takes %s, not %s" % (keyword, _KIND_NAMES[kind], type(value).__name__))
        return None
    keep = _keepAutomatic([layer] if namesLayer else [])
    result = setter(layer, value)
    if _listener is not None:
        asking, _asking = _asking, moduleName
        try:
            _listener(positionOf(layer) if namesLayer else 0, keyword)
        finally:
            _asking = asking
    if keep is not None:
        keep()
    if _recorder is not None:
        _recorder.valueSet(keyword, value, layerPosition, moduleName)
    return result


def askingModule():
    """The module whose setValue the main document's listener is showing;
    "" while it shows a change of its own."""
    return _asking


@_contract(_isText, _isInteger, _isText)
def getValue(keyword, layerPosition, moduleName):
    """The value behind keyword for the layer at layerPosition (0 the focused
    layer); "ctrl_ui_focusedControl" answers the keyword of the interface
    control that has the focus ("" for none)."""
    found = _keywordTarget("getValue", keyword, layerPosition)
    if found is None:
        return None
    (kind, namesLayer, setter, getter), layer = found
    return getter(layer)


@_contract()
def getKeywords():
    """The keywords setValue accepts."""
    return sorted(_KEYWORDS)


_filterModules = []  # module names in the order they first set a filter list


def _keepFilters(function, lists, filters, layerPosition, moduleName):
    """Keeps a copy of a module's filter list for the layer at layerPosition
    in lists (the layer's PRE or POST lists); None or an empty list removes
    the module's list. True, or None (said in one line)."""
    layer = layerAt(layerPosition)
    if layer is None:
        _say("%s: no layer at position %d" % (function, layerPosition))
        return None
    if filters is not None and not isinstance(filters, (list, tuple)):
        _say("%s: a filter list must be a list, not %s" % (function, type(filters).__name__))
        return None
    kept = getattr(layer, lists)
    keep = _keepAutomatic([layer])
    if not filters:
        kept.pop(moduleName, None)
    else:
        kept[moduleName] = copy.deepcopy(list(filters))
        if moduleName not in _filterModules:
            _filterModules.append(moduleName)
    if keep is not None:
        keep()
    return True


def filterModules():
    """The modules in the order their filter lists run."""
    return list(_filterModules)


def addFilterModules(names):
    """Modules whose filter lists run after those known (a project's)."""
    for name in names:
        if name not in _filterModules:
            _filterModules.append(name)


def pixelFiltersOf(layer):
    """The filter list of a LayerState: every module's PRE list, then every
    module's POST list."""
    combined = []
    for lists in (layer.filtersPRE, layer.filtersPOST):
        for module in _filterModules:
            combined.extend(lists.get(module, ()))
    return combined


def applyPixelFilters(layer):
    """Gives the layer's world object its filter list (removes its filters
    when the list is empty)."""
    content = layer.worldObject
    if content is None:
        return
    filters = pixelFiltersOf(layer)
    if filters:
        content.setSurfacePixelFilters(filters)
    else:
        content.removeSurfacePixelFilters()


@_contract(_isAnything, _isInteger, _isText)
def setPixelFiltersPRE(filters, layerPosition, moduleName):
    """A module's filters to run first on the layer (None or [] removes
    them); they reach the layer with updatePixelFilters."""
    return _keepFilters("setPixelFiltersPRE", "filtersPRE", filters, layerPosition, moduleName)


@_contract(_isAnything, _isInteger, _isText)
def setPixelFiltersPOST(filters, layerPosition, moduleName):
    """A module's filters to run after every module's PRE filters."""
    return _keepFilters("setPixelFiltersPOST", "filtersPOST", filters, layerPosition, moduleName)


@_contract(_isInteger)
def updatePixelFilters(layerPosition):
    """The layer at layerPosition shows the filters the modules set."""
    layer = layerAt(layerPosition)
    if layer is None:
        _say("updatePixelFilters: no layer at position %d" % layerPosition)
        return None
    applyPixelFilters(layer)
    return None


@_contract(_isText)
def eraseAllPixelFiltersPREandPOST(moduleName):
    """Drops every filter list of a module; the layers it had given filters
    show the others' filters."""
    layers = _sets["A"] + _sets["B"]
    keep = _keepAutomatic(layers)
    for layer in layers:
        held = [lists.pop(moduleName, None) for lists in (layer.filtersPRE, layer.filtersPOST)]
        if held != [None, None]:
            applyPixelFilters(layer)
    if keep is not None:
        keep()
    return None


@_contract()
def getStackLayerId():
    """Layer id to the layer's position in the stack, counted from 0 at the
    bottom."""
    return dict((layer.layerId, index) for index, layer in enumerate(_stack))


@_contract()
def getSetsLayerId():
    """Layer id to the name of its set, for the layers of both sets."""
    return dict((layer.layerId, name) for name in _sets for layer in _sets[name])


@_contract()
def getFocusLayerPosition():
    """The stack position (from 0 at the bottom) of the focused layer; -1
    when no layer has the focus."""
    return _focus - 1 if 1 <= _focus <= len(_stack) else -1


@_contract(_isAnything, _isText, _isInteger)
def setLayerToCanvas(canvas, text, layerNumber):
    """A layer shows canvas (a module's drawing, a Ky3Canvas) until its media
    is set again; text is kept as the layer's caption. The same canvas sent
    again shows what was drawn into it since. layerNumber counts as module
    scripts count layers: 1 to 10 stand for the stack position 11 -
    layerNumber (10 the bottom layer), any other number is a position (0 the
    focused layer); a drawing area of a layer-bound module sends its own
    layer's number so."""
    position = 11 - layerNumber if 1 <= layerNumber <= 10 else layerNumber
    layer = layerAt(position)
    if layer is None:
        _say("setLayerToCanvas: no layer at position %d" % position)
        return None
    layer.canvas = canvas
    layer.canvasSends += 1
    layer.caption = text
    if _listener is not None:
        _listener(positionOf(layer), "")
    if _project is not None:
        _project.drawingSent()
    return None


@_contract()
def getKeyDict():
    """The key table (key name to target "keyword [value]"), the very
    dictionary the mixer reads: the editor changes it in place."""
    return _keyDict


@_contract()
def getMidiKeyDict():
    """The MIDI table (integer to a dictionary of integer to target), kept
    and changed in place like the key table."""
    return _midiKeyDict


@_contract()
def updateKeysMapDisplay():
    """The key or MIDI table changed in place; targets are read when a key
    comes, so there is nothing to rebuild."""
    return None


@_contract()
def unfocusedControl():
    """No interface control has the focus any more."""
    global _focusedControl
    _focusedControl = ""
    return None


def setProject(project):
    """The main document's mixer, asked whether its project has changes that
    were not saved, and told of the changes made here (None: no main
    document)."""
    global _project
    _project = project


def _keepAutomatic(layers):
    """Before a change of layers (LayerState objects; none for a change of
    the set shown): the mixer's function to call after it, which keeps an
    automatic change out of the project's unsaved changes; None for the
    user's changes or without a mixer."""
    return _project.keepAutomatic(layers) if _project is not None else None


@_contract()
def isProjectChanged():
    """1 when the project has changes that were not saved, else 0."""
    return 1 if _project is not None and _project.noteChanges() else 0


@_contract()
def isDialogOpen():
    """1 from the moment the mixer asks with one of its dialogs until the
    answer's work is done (a save that asks where is over only then), else
    0."""
    return 1 if _project is not None and _project.asking() else 0


@_contract()
def takeProjectToOpen():
    """The project file the mixer's Open dialog chose after the user changed
    the project while the dialog was open, once: the front end opens it as a
    project handed over, asking first about the changed project. "" when
    there is none."""
    return _project.takeProjectToOpen() if _project is not None else ""


def setRecorder(recorder):
    """The main document's recordings: told of every value change, asked for
    the logical record's length and to start recordings (None: no main
    document)."""
    global _recorder
    _recorder = recorder


@_contract()
def getTimeRecord():
    """The logical record's length in seconds."""
    return _recorder.recordLength() if _recorder is not None else 0.0


@_contract(_isText, _isInteger, _isInteger, _isInteger, _isInteger, _isInteger, _isText, _isInteger, _isInteger)
def startLogicalRender(codec, width, height, fps, start, end, file, spatial, temporal):
    if _recorder is None:
        _say("startLogicalRender: no main document; %s is not rendered" % file)
        return None
    _recorder.startLogicalRender(codec, width, height, fps, start, end, file, spatial, temporal)
    return None


@_contract(_isText, _isInteger, _isInteger, _isInteger, _isText, _isInteger, _isInteger)
def startRecordToDisk(codec, width, height, fps, file, spatial, temporal):
    if _recorder is None:
        _say("startRecordToDisk: no main document; %s is not recorded" % file)
        return None
    _recorder.startRecordToDisk(codec, width, height, fps, file, spatial, temporal)
    return None


def setOutputs(outputs):
    """The main document's outputs, which open the multi-output panels
    (None: no main document)."""
    global _outputs
    _outputs = outputs


@_contract()
def getMultiPanelDict():
    """The multi-output panels' names and frames."""
    if _outputs is None:
        _notYet("getMultiPanelDict", "no main document with multi-output panels")
        return {}
    return _outputs.multiPanelDict()


@_contract(_isAnything)
def screenClipUpdate(setup):
    """Keeps the multi-output setup; the main document's panels follow it."""
    global _multiPanelSetup
    if not isinstance(setup, dict):
        _say("screenClipUpdate: the setup must be a dictionary, not %s" % type(setup).__name__)
        return None
    _multiPanelSetup = setup
    if _outputs is None:
        _notYet("screenClipUpdate", "no main document with multi-output panels")
        return None
    _outputs.screenClipUpdate(setup)
    return None


@_contract(_isText)
def eraseModuleDelta(moduleName):
    """The mixer keeps no per-module changes yet: nothing to erase."""
    return None
