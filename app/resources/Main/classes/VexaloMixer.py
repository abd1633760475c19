class VexaloMixer:
    """The mixer of the main document: one titled output window showing one
    of two layer sets, A and B, each a stack of 1 to 16 2D layers. It starts
    with four layers in set A (the test image at the bottom, the caption, the
    movie and a spare layer) and one empty layer in set B. The layers' values
    live in vexaloscriptinterface; every change reaches show(), which puts it
    on the layers' pictures through their surfaces. The output window has one
    panel layer (a slot) per layer of the set shown, bottom first; a slot
    shows the layer of its position."""

    TITLE = "Vexalo"
    WIDTH = 1024
    HEIGHT = 576
    # The output window opens at the top of the main screen (the program
    # moves it under the menu window), OUTPUT_LEFT from its left edge: the
    # shipped modules' windows stand in the column at its left. Frames are
    # (left, bottom, width, height), y upwards from the bottom of the main
    # screen. Without a screen it opens at OUTPUT_FRAME.
    OUTPUT_LEFT = 196
    OUTPUT_FRAME = (64, 64, WIDTH, HEIGHT)
    # The preview window shows the output, scaled to fit. It opens right of
    # the output when it fits there PREVIEW_WIDTH wide, else under it, else
    # right of it as wide as the room there (PREVIEW_MIN_WIDTH at least),
    # else under it as high as the room there (PREVIEW_UNDER_MIN_WIDTH wide
    # at least), else at the right edge of the screen over the output's
    # right part; it is as high as its ratio (width to height) makes it. GAP
    # lies between the two windows.
    PREVIEW_TITLE = "Vexalo Preview"
    PREVIEW_WIDTH = 480
    PREVIEW_MIN_WIDTH = 120
    PREVIEW_UNDER_MIN_WIDTH = 240
    PREVIEW_RATIO = 4.0 / 3.0
    GAP = 16
    LAYER_NAMES = ("test image", "caption", "movie", "spare")
    # What each layer shows when the document starts.
    TEST_IMAGE, CAPTION, MOVIE = 1, 2, 3
    START_PICTURES = ("TEST_IMAGE", "CAPTION", "", "")
    MAX_LAYERS = 16
    SET_NAMES = ("A", "B")
    # The steps between two looks for changes of the project.
    LOOK_STEPS = 10

    # The test image is drawn at a quarter of the window's size and shown at
    # four times its size, pixel for pixel: colour bars over a dark strip in
    # which a marker runs from left to right.
    PICTURE_SCALE = 4
    PICTURE_WIDTH = WIDTH // PICTURE_SCALE
    PICTURE_HEIGHT = HEIGHT // PICTURE_SCALE
    STRIP_HEIGHT = 36
    # The bars (red, green, blue), left to right: 75 % white, yellow, cyan,
    # green, magenta, red, blue and black.
    BAR_COLOURS = ((0.75, 0.75, 0.75), (0.75, 0.75, 0.0), (0.0, 0.75, 0.75), (0.0, 0.75, 0.0),
                   (0.75, 0.0, 0.75), (0.75, 0.0, 0.0), (0.0, 0.0, 0.75), (0.0, 0.0, 0.0))
    STRIP_COLOUR = (0.0625, 0.0625, 0.0625)
    MARKER_COLOUR = (1.0, 1.0, 1.0)
    # The marker: its size and place in the strip, and its speed in pixels
    # of the test image per second.
    MARKER_WIDTH = 8
    MARKER_HEIGHT = 8
    MARKER_BOTTOM = 2
    MARKER_SPEED = 62.0

    # The caption: the title and the clock, at the bottom left above the
    # marker's path, in a system font, white (the blend modes count on it).
    CAPTION_SIZE = 32.0
    CAPTION_COLOUR = (1.0, 1.0, 1.0, 1.0)
    CAPTION_LEFT = 24
    CAPTION_BOTTOM = 56

    # The media set of the document's scene whose first media the movie
    # layer shows at the start, and the set of the media the layers show.
    MOVIE_SET = "movie"
    MEDIA_SET = "layers"
    MEDIA_KINDS = ("IMAGE", "MOVIE")
    MEDIA_EXTENSIONS = ("avi", "bmp", "divx", "gif", "jpeg", "jpg", "m4v", "mov", "mp4", "mpeg", "mpg", "png",
                        "psd", "tiff")

    def __init__(self, document):
        import orbisel
        import vexaloscriptinterface
        self.orbisel = orbisel
        self.document = document
        self.interface = vexaloscriptinterface
        # Per slot (panel layer, bottom first): the layer, its world object,
        # the media it shows (a Ky3Media) and its path (None until the slot
        # shows a layer), the size of the media picture when it was last
        # fitted, the module drawing it shows (or None) with the number of
        # sends of the interface's layer state it showed last, where its
        # picture is placed (x, y, scale, local x, local y; the preview's
        # mirror scales it), the interface's layer state it shows and the
        # imported media it will show once ready (see waitForMedia).
        self.layers = []
        self.contents = []
        self.media = []
        self.mediaPaths = []
        self.waiting = []
        self.fitted = []
        self.canvases = []
        self.canvasSends = []
        self.placed = []
        self.bound = []
        self.mediaSet = None
        # Whether the media being set comes from an import (loadFile), or
        # from a module's request (setValue of "layer_media"), which loads as
        # an import does.
        self.importing = False
        self.requested = False
        # The media previews' news of imported media a slot switched to, by
        # slot, told in the next step (see switchMedia).
        self.changesToTell = {}
        self.markerX = None
        self.previewRatio = self.PREVIEW_RATIO
        # The project's file, what the project held when it was last saved,
        # opened or made new (with the automatic changes made since: they
        # are no change of the user's), whether the user changed what no
        # state compares (a module control moved, a drawing sent to a layer)
        # or what an automatic change then overwrote, whether it differs
        # now, the title the output window shows and the steps until the
        # next look for changes.
        self.projectPath = None
        self.savedState = None
        self.touched = False
        self.changed = False
        self.shownTitle = None
        self.stepsToLook = 0
        # The dialog asked for and not answered yet, with what its answer
        # does (ask), or None.
        self.dialog = None
        # While the Open dialog is open: the project as the dialog found it
        # (with the automatic changes made since) and whether the user
        # changed, since, what no state compares; else None. A project the
        # dialog chose after a change made meanwhile waits for the front end
        # (takeProjectToOpen); "" when none does.
        self.openAsked = None
        self.projectToOpen = ""
        # Whether the output is recorded to disk (the title shows it).
        self.recording = False
        self.panel = document.createPanel(self.TITLE, "WINDOW_NORESIZE", {"SHADOWS": 1},
                                          self.rect(*self.outputStartFrame()), 0)
        if self.panel is None:
            print("main document: the output window could not be opened")
            return
        self.panel.setAutoRefresh(1)
        self.preview = self.openPreview()
        self.font = orbisel.Ky3Font()
        self.font.setSize(self.CAPTION_SIZE)
        self.font.setColor(*self.CAPTION_COLOUR)
        self.bars = self.drawBars()
        self.picture = orbisel.Ky3Canvas()
        self.nextLayerId = 1
        self.idsWrapped = False
        setA = []
        for index, name in enumerate(self.LAYER_NAMES):
            state = self.newLayer(name)
            state.picture = self.START_PICTURES[index]
            setA.append(state)
        vexaloscriptinterface.setLayerSets(setA, [self.newLayer()], "A", self.show)
        self.sync()
        self.markUnchanged()

    # ---------------------------------------------------------------- layers

    def newLayer(self, name=""):
        """A new empty layer state with an id of its own. Ids count up; an id
        a project cannot keep (past 32 bits) is never given: the count then
        starts again from 1 and passes the ids the layers hold."""
        if self.nextLayerId > VexaloProject.INT_MAX:
            self.nextLayerId = 1
            self.idsWrapped = True
        if self.idsWrapped:
            taken = set(state.layerId for name in self.SET_NAMES for state in self.interface.layerSet(name))
            while self.nextLayerId in taken:
                self.nextLayerId += 1
        state = self.interface.LayerState(self.nextLayerId, name)
        self.nextLayerId += 1
        return state

    def addSlot(self):
        index = len(self.layers)
        layer = self.panel.createLayer("layer %d" % (index + 1), "2D")
        content = self.panel.createWorldObject("layer %d" % (index + 1))
        content.linkToLayer(layer)
        if index == 0:
            # The bottom layer clears the frame on every step, so that nothing
            # of the previous frame stays where no layer draws (a hidden
            # bottom layer leaves black).
            layer.setAttributes({"CLEAR_COLOR": 1})
            layer.setClearColor(0.0, 0.0, 0.0, 1.0)
        for slots, value in ((self.layers, layer), (self.contents, content), (self.media, None),
                             (self.mediaPaths, None), (self.waiting, None), (self.fitted, None),
                             (self.canvases, None), (self.canvasSends, 0), (self.placed, [0.0, 0.0, 1.0, 0.0, 0.0]),
                             (self.bound, None)):
            slots.append(value)

    def removeSlot(self):
        """The top slot goes, with its panel layer; its preview is emptied."""
        index = len(self.layers) - 1
        media = self.media[index]
        state = self.bound[index]
        if state is not None and state.worldObject is self.contents[index]:
            state.worldObject = None
        self.letGo(self.waiting[index])
        self.changesToTell.pop(index, None)
        self.contents[index].release()
        self.layers[index].release()
        for slots in (self.layers, self.contents, self.media, self.mediaPaths, self.waiting, self.fitted,
                      self.canvases, self.canvasSends, self.placed, self.bound):
            slots.pop()
        if media is not None:
            media.release()
            self.mediaChanged(index, None)

    def sync(self):
        """The output window has one slot per layer of the set shown, and
        each slot shows the layer of its position; the layers of the other
        set show nowhere."""
        interface = self.interface
        stack = interface.layerSet(interface.shownSet())
        for state in interface.layerSet(interface.otherSet()):
            state.worldObject = None
        while len(self.layers) < len(stack):
            self.addSlot()
        while len(self.layers) > len(stack):
            self.removeSlot()
        for index, state in enumerate(stack):
            if self.bound[index] is not state:
                self.bind(index, state)

    def bind(self, index, state):
        """The slot at index shows the layer state from now on: its media is
        loaded again (a missing file shows nothing and keeps its path)."""
        self.bound[index] = state
        state.worldObject = self.contents[index]
        self.letGo(self.waiting[index])
        self.waiting[index] = None
        self.mediaPaths[index] = None
        self.canvases[index] = None
        self.canvasSends[index] = 0
        self.showLayer(index + 1)

    # ---------------------------------------------------------------- layer commands

    def focused(self):
        """The position (1 the bottom) and state of the focused layer."""
        position = self.interface.getFocusLayerPosition() + 1
        return position, self.interface.layerAt(position)

    def stackChanged(self, focus=None):
        """The shown set's list changed: the slots follow, the focus moves to
        focus when given; the modules see the new stack at their next poll."""
        self.interface.stackChanged()
        self.sync()
        if focus is not None:
            self.interface.setValue("layer_focus", focus, 0, "")

    def roomFor(self, count, what):
        """Whether the shown set can take count more layers; said in one line
        when it cannot."""
        stack = self.interface.layerSet(self.interface.shownSet())
        if len(stack) + count <= self.MAX_LAYERS:
            return True
        print("main document: a layer set holds at most %d layers; %s" % (self.MAX_LAYERS, what))
        return False

    def addLayer(self):
        """A new empty layer on top of the set shown, which gets the focus."""
        if not self.roomFor(1, "no layer is added"):
            return False
        stack = self.interface.layerSet(self.interface.shownSet())
        stack.append(self.newLayer())
        self.stackChanged(len(stack))
        return True

    def removeLayer(self):
        """The focused layer leaves the set shown; the last layer of a set
        stays."""
        stack = self.interface.layerSet(self.interface.shownSet())
        position, state = self.focused()
        if state is None or len(stack) <= 1:
            print("main document: the last layer of a set stays")
            return False
        stack.remove(state)
        state.worldObject = None
        self.stackChanged(min(position, len(stack)))
        return True

    def copyOf(self, state):
        """A new layer that shows what state shows: its values, media,
        picture (the test image, the caption), module drawing and filter
        lists."""
        import copy
        layer = self.newLayer(state.name)
        for name in ("x", "y", "opacity", "visible", "blend", "media", "picture", "canvas", "canvasSends",
                     "caption"):
            setattr(layer, name, getattr(state, name))
        layer.filtersPRE = copy.deepcopy(state.filtersPRE)
        layer.filtersPOST = copy.deepcopy(state.filtersPOST)
        return layer

    def layersCopied(self, pairs):
        """The modules copy their instances of each source layer to its copy
        (pairs of layer states), as for a duplicated layer."""
        bridge = globals().get("vxl")
        if bridge is None:
            return
        for source, copied in pairs:
            bridge.layerDuplicated(source.layerId, copied.layerId)

    def duplicateLayer(self):
        """A copy of the focused layer above it, which gets the focus; the
        modules copy their instances of the layer to the new one."""
        position, state = self.focused()
        if state is None or not self.roomFor(1, "the layer is not duplicated"):
            return False
        stack = self.interface.layerSet(self.interface.shownSet())
        layer = self.copyOf(state)
        stack.insert(position, layer)
        self.stackChanged(position + 1)
        self.layersCopied([(state, layer)])
        return True

    # The keywords that read a layer's own values.
    LAYER_KEYWORDS = ("layer_x", "layer_y", "layer_opacity", "layer_visible", "layer_blend", "layer_media")

    def clearLayer(self):
        """The focused layer is an empty layer again: no media, no drawing, no
        filters, its values as a new layer's; it keeps its id. The modules
        are told of the keywords whose values changed."""
        position, state = self.focused()
        if state is None:
            return False
        before = [self.interface.getValue(keyword, position, "") for keyword in self.LAYER_KEYWORDS]
        fresh = self.interface.LayerState(state.layerId, state.name)
        for name in ("x", "y", "opacity", "visible", "blend", "media", "canvas", "caption", "filtersPRE",
                     "filtersPOST", "picture"):
            setattr(state, name, getattr(fresh, name))
        self.bound[position - 1] = None
        self.sync()
        for keyword, value in zip(self.LAYER_KEYWORDS, before):
            if self.interface.getValue(keyword, position, "") != value:
                self.feedback(position, keyword)
        return True

    def copyLayerSet(self):
        """The set shown is copied over the other set (new layer ids), with
        the modules' instances of its layers."""
        interface = self.interface
        other = interface.layerSet(interface.otherSet())
        shown = interface.layerSet(interface.shownSet())
        other[:] = [self.copyOf(state) for state in shown]
        self.sync()
        self.layersCopied(zip(shown, other))
        return True

    def clearLayerSet(self):
        """The set shown holds one empty layer."""
        stack = self.interface.layerSet(self.interface.shownSet())
        stack[:] = [self.newLayer()]
        self.stackChanged(1)
        return True

    @staticmethod
    def isEmpty(state):
        """Whether the layer shows nothing: no media, no module drawing and
        none of the mixer's own pictures (the test image, the caption)."""
        return not state.media and state.canvas is None and not state.picture

    def nextEmpty(self, after, taken=()):
        """The position of the first empty layer (isEmpty) above position
        after, then from the bottom; None when every layer shows
        something."""
        stack = self.interface.layerSet(self.interface.shownSet())
        order = list(range(after + 1, len(stack) + 1)) + list(range(1, after + 1))
        for position in order:
            if self.isEmpty(stack[position - 1]) and position not in taken:
                return position
        return None

    def duplicateMedia(self):
        """The focused layer's media into the next empty layer."""
        position, state = self.focused()
        if state is None or not state.media:
            print("main document: the focused layer has no media to duplicate")
            return False
        target = self.nextEmpty(position)
        if target is None:
            print("main document: no empty layer takes %s" % state.media)
            return False
        return self.setMedia(target, state.media)

    def deleteMedia(self):
        """The focused layer's media (or drawing) is removed."""
        position, state = self.focused()
        if state is None:
            return False
        self.interface.setValue("layer_media", "", position, "")
        return True

    def importMedias(self, paths):
        """Files into the focused layer (whatever it shows), then into the
        next empty ones (nextEmpty); a new layer is added while the set has
        room. A file that cannot be shown is said in one line and leaves its
        layer as it was."""
        position, state = self.focused()
        taken = []
        target = position
        for index, path in enumerate(paths):
            if target is None:
                if not self.roomFor(1, self.leftOut(paths[index:])):
                    break
                self.addLayer()
                target = len(self.interface.layerSet(self.interface.shownSet()))
            if self.loadFile(path, target):
                taken.append(target)
            target = self.nextEmpty(target, taken)
        return taken

    @staticmethod
    def leftOut(paths):
        """The files an import leaves out, named in one line."""
        if len(paths) == 1:
            return "%s is left out" % paths[0]
        return "%d files are left out: %s" % (len(paths), ", ".join(paths))

    def reimportAllMedia(self):
        """Every layer's media is read again from its file."""
        for index in range(len(self.layers)):
            media = self.media[index]
            if media is not None:
                # The slot lets go of the picture first: a picture still
                # shown stays in the media cache, and would be shown again.
                self.media[index] = None
                self.represent(index + 1)
                media.release()
        manager = self.document.getMediaManager()
        if manager is not None:
            manager.flushCache()
        for index in range(len(self.layers)):
            self.bound[index] = None
        self.sync()
        return True

    def resetLocations(self):
        """The output and preview windows go back to their first frames."""
        output = self.outputStartFrame()
        self.panel.setFrame(self.rect(*output))
        if self.preview is not None:
            self.preview.setFrame(self.rect(*self.previewStartFrame(output)))
        return True

    def screenshot(self, panel):
        """The panel's frame as drawn now, written as a PNG file into the
        screenshot folder, named after the time; the file's path, or None
        (said in one line; a folder that is missing in an alert too)."""
        import os
        import time
        if panel is None:
            return None
        folder = self.document.getScreenshotPath()
        if not folder or not os.path.isdir(folder):
            self.alert("The screenshot folder %s is missing; no screenshot is taken (the preferences' Output "
                       "page chooses the folder)." % (folder or "(none)"))
            return None
        canvas = self.orbisel.Ky3Canvas()
        panel.captureFrame(canvas)
        stem = os.path.join(folder, time.strftime("Vexalo %Y-%m-%d %H.%M.%S"))
        # A second screenshot within the same second keeps the first.
        path, number = stem + ".png", 2
        while os.path.exists(path):
            path, number = "%s %d.png" % (stem, number), number + 1
        if not canvas.exportToPNG(path):
            print("main document: the screenshot %s could not be written" % path)
            return None
        return path

    # ---------------------------------------------------------------- projects

    def alert(self, text):
        """Tells the user in a message box of the program (the bridge's
        alert; without the bridge, as when the document runs in another
        player, only the log), and the log in one line."""
        print("main document: " + text)
        bridge = globals().get("vxl")
        if bridge is None:
            return
        try:
            bridge.alert(text)
        except Exception as fault:
            print("main document: the alert could not be shown: %s" % fault)

    def ask(self, kind, request, then):
        """Asks for a script dialog ("OPEN" or "SAVE") without waiting for
        it: the play steps, and so the output, go on while it is open, and
        the first step that finds it answered (takeAnswer) calls then with
        the answer's dictionary, or with None when it was cancelled. One
        dialog at a time: asked again while one is open, the open one comes
        to the front and nothing more is asked (False); one answered but not
        yet taken does its work first."""
        self.takeAnswer()
        if self.dialog is not None:
            self.dialog[0].bringToFront()
            return False
        panel = self.document.runModalSystemPanel(kind, request)
        if panel is None:
            then(None)
            return False
        self.dialog = (panel, then)
        return True

    def askFiles(self, request, then):
        """Asks for files with an open dialog of the request (see ask):
        then(files) once the user chose some; a cancel does nothing."""
        def answered(answer):
            files = answer.get("FILES") if answer is not None else None
            if files:
                then(files)
        return self.ask("OPEN", request, answered)

    def askSavePath(self, extension, then):
        """Asks where to save a file of extension with a save dialog (see
        ask): then(path) once the user chose a path; a cancel does
        nothing."""
        def answered(answer):
            path = answer.get("FILE") if answer is not None else None
            if isinstance(path, str) and path:
                then(path)
        return self.ask("SAVE", {"REQUIRED_FILE_TYPE": extension}, answered)

    @staticmethod
    def withExtension(path, extension):
        """path, with "." and extension added when it does not end so."""
        return path if path.lower().endswith("." + extension) else path + "." + extension

    def asking(self):
        """Whether a dialog's answer is awaited (its work not done yet)."""
        return self.dialog is not None

    def takeAnswer(self):
        """The dialog asked for, once answered, does its work."""
        if self.dialog is None or not self.dialog[0].isDone():
            return
        panel, then = self.dialog
        self.dialog = None
        result = panel.getResult()
        then(result if isinstance(result, dict) and result.get("RESULT") == "OK" else None)
        self.openAsked = None

    def frameOf(self, panel):
        frame = panel.getFrame()
        return (frame.x, frame.y, frame.width, frame.height)

    def projectDictionary(self, folder):
        """The project's dictionary of the mixer as it is now. The modules'
        state keeps only the layers of the sets (the modules still hold the
        state of layers removed or cleared away)."""
        interface = self.interface
        bridge = globals().get("vxl")
        modules = bridge.serialize() if bridge is not None else {}
        sets = dict((name, interface.layerSet(name)) for name in self.SET_NAMES)
        if isinstance(modules, dict):
            ids = set(int(state.layerId) for name in self.SET_NAMES for state in sets[name])
            modules = VexaloProject.moduleStates(modules, ids)[0]
        panels = {"OUTPUT": self.frameOf(self.panel)}
        if self.preview is not None:
            panels["PREVIEW"] = self.frameOf(self.preview)
        return VexaloProject.dictionary(sets, interface.shownSet(), modules, interface.getKeyDict(),
                                        interface.getMidiKeyDict(), panels,
                                        interface.getFocusLayerPosition() + 1, folder,
                                        interface.filterModules())

    def saveProject(self, path):
        """Writes the project to path (through a temporary file: a failed
        write leaves the old file as it was, and says so); True when it was
        written, and path is the project's from then on."""
        import os
        # The module controls moved until now are in what is written; one
        # moved while it is written stays a change for the next look.
        moved = self.takeControlMoves()
        dictionary = self.projectDictionary(os.path.dirname(os.path.abspath(path)))
        if not self.document.dictionaryToFile(path, dictionary):
            if moved:
                self.touch()
            self.alert("The project could not be saved as %s; the file on disk is left as it was." % path)
            return False
        # Only what was written is the modules' state the project holds.
        bridge = globals().get("vxl")
        if bridge is not None:
            bridge.stateSaved()
        self.setProjectPath(path)
        self.markUnchanged(takeMoves=False)
        return True

    def setProjectPath(self, path):
        """The project's file from now on (None for a new project); the
        output window's title shows its name."""
        self.projectPath = path
        self.showTitle()

    def showTitle(self):
        """The output window's title, made from the mixer's state in this one
        place: the program's name, the project file's name, a leading "*"
        while the project has changes that were not saved, and " -
        Recording" while the output is recorded to disk."""
        import os
        title = self.TITLE if not self.projectPath else "%s - %s" % (self.TITLE, os.path.basename(self.projectPath))
        if self.changed:
            title = "*" + title
        if self.recording:
            title += " - Recording"
        if title != self.shownTitle and self.panel is not None:
            self.shownTitle = title
            self.panel.name = title

    @staticmethod
    def layerValues(state):
        """What a project keeps of one layer, as one value to compare: its id
        first, then its values, media, picture and filter lists."""
        return (state.layerId, state.media, state.picture, bool(state.visible), float(state.opacity),
                state.blend, float(state.x), float(state.y), dict(state.filtersPRE), dict(state.filtersPOST))

    def projectState(self):
        """What a project keeps of the mixer's work, as one value to compare:
        every layer's values (layerValues) by set, the set shown and the key
        and MIDI tables (the windows' places and the focus are left out: they
        change no work)."""
        interface = self.interface
        sets = tuple(tuple(self.layerValues(state) for state in interface.layerSet(name)) for name in self.SET_NAMES)
        return (sets, interface.shownSet(), dict(interface.getKeyDict()),
                VexaloMaps.storableMidiMap(interface.getMidiKeyDict()))

    def takeControlMoves(self):
        """Whether the user moved a module control since the last look,
        through the program's bridge "vxl" (False without it)."""
        bridge = globals().get("vxl")
        return bridge is not None and bridge.takeControlMoves() == 1

    def automatic(self):
        """Whether the scripts running now change the show on their own
        (module handlers running by themselves, a project's module state
        being restored), through the program's bridge "vxl" (False without
        it: every change is the user's)."""
        bridge = globals().get("vxl")
        return bridge is not None and bridge.isAutomaticChange() == 1

    def markUnchanged(self, takeMoves=True):
        """The project as it is now is the one saved (or opened, or new);
        without takeMoves the module controls moved since the caller's own
        look stay changes."""
        self.savedState = self.projectState()
        if takeMoves:
            self.takeControlMoves()
        self.touched = False
        self.changed = False
        self.showTitle()

    def noteChanges(self):
        """Whether the user changed the project since it was saved (the
        title shows it): it differs from the one saved, or the user moved a
        module control or sent a drawing to a layer; a change of values
        undone is no change."""
        if self.takeControlMoves():
            self.touch()
        changed = self.touched or self.projectState() != self.savedState
        if changed != self.changed:
            self.changed = changed
            self.showTitle()
        return changed

    def keepAutomatic(self, layers):
        """Before the interface changes layers (LayerState objects; none for
        a change of the set shown): None when the change is the user's; for
        an automatic change (automatic) a function to call after it, which
        makes the project as saved take the change too wherever it held what
        was there before, so that what module handlers animate (a blinking
        layer, a layer panned) is no change of the project. An automatic
        change that overwrites a change of the user's leaves the project
        changed."""
        if self.savedState is None or not self.automatic():
            return None
        before = [(state, self.layerValues(state)) for state in layers]
        shown = self.interface.shownSet()
        return lambda: self.absorb(before, shown)

    def touch(self):
        """The user changed what no state compares (a module control moved,
        a drawing sent to a layer)."""
        self.touched = True
        if self.openAsked is not None:
            self.openAsked[1] = True

    def absorb(self, before, shown):
        """The project as saved takes the automatic change from before (pairs
        of a layer and its layerValues before) and shown (the set shown
        before), and so does the project as the Open dialog found it; a
        change of the user's that the automatic one overwrote leaves each
        changed."""
        self.savedState, overwrote = self.absorbedState(self.savedState, before, shown)
        self.touched = self.touched or overwrote
        if self.openAsked is not None:
            state, overwrote = self.absorbedState(self.openAsked[0], before, shown)
            self.openAsked = [state, self.openAsked[1] or overwrote]

    def absorbedState(self, state, before, shown):
        """state (a projectState) after the automatic change from before and
        shown, field by field: a value takes the new one where it held the
        old one, else it stays; and whether the change overwrote a change of
        the user's made since state (a value it did not hold changed)."""
        interface = self.interface
        sets, savedShown, keys, midi = state
        sets = list(sets)
        overwrote = []

        def absorbed(saved, old, new):
            if saved == old:
                return new
            if new != old:
                overwrote.append(True)
            return saved
        for state, old in before:
            new = self.layerValues(state)
            if new == old:
                continue
            for setIndex, name in enumerate(self.SET_NAMES):
                if not any(candidate is state for candidate in interface.layerSet(name)):
                    continue
                stored = list(sets[setIndex])
                for index, saved in enumerate(stored):
                    if saved[0] != state.layerId:
                        continue
                    stored[index] = tuple(absorbed(savedValue, oldValue, newValue)
                                          for savedValue, oldValue, newValue in zip(saved, old, new))
                sets[setIndex] = tuple(stored)
        nowShown = interface.shownSet()
        if nowShown != shown:
            savedShown = absorbed(savedShown, shown, nowShown)
        return (tuple(sets), savedShown, keys, midi), bool(overwrote)

    def drawingSent(self):
        """A module's drawing reached a layer: one the user made (not an
        automatic change) changes the project; drawings are kept by their
        modules' state, which no state here compares."""
        if not self.automatic():
            self.touch()
            self.noteChanges()

    def setRecording(self, on):
        """Recording to disk started (on) or stopped: the output window's
        title shows it."""
        self.recording = bool(on)
        self.showTitle()

    def saveAs(self):
        """Asks where to save the project (".vxl" added when the name has
        none), then saves it once the dialog was answered."""
        extension = VexaloProject.EXTENSION
        return self.askSavePath(extension, lambda path: self.saveProject(self.withExtension(path, extension)))

    def save(self):
        """Saves the project to its file; without one, as saveAs."""
        if self.projectPath:
            return self.saveProject(self.projectPath)
        return self.saveAs()

    def askOpen(self):
        """Asks for a project file, then opens it once the dialog was
        answered (openChosen)."""
        self.noteChanges()
        if not self.askFiles({"FILE_TYPES": [VexaloProject.EXTENSION]}, lambda files: self.openChosen(files[0])):
            return False
        self.openAsked = [self.projectState(), False]
        return True

    def openChosen(self, path):
        """The Open dialog's answer. The question about a changed project
        came before the dialog, so path opens at once, unless the user
        changed the project while the dialog was open: then it waits for
        the front end (takeProjectToOpen), which opens it as a project
        handed over, asking first about the changed project."""
        self.noteChanges()
        state, touched = self.openAsked if self.openAsked is not None else (self.projectState(), False)
        if touched or self.projectState() != state:
            self.projectToOpen = path
            return False
        return self.openProject(path)

    def takeProjectToOpen(self):
        """The project file the Open dialog chose after a change made while
        it was open, once; "" when there is none."""
        path, self.projectToOpen = self.projectToOpen, ""
        return path

    def importMediaDialog(self):
        """Asks for media files, then imports them once the dialog was
        answered."""
        return self.askFiles({"TITLE": "Import Media", "MULTIPLE_SELECTION": 1, "CAN_CHOOSE_DIRECTORIES": 1},
                             self.importMedias)

    def newProject(self):
        """One empty layer per set, the modules' state emptied, no file."""
        self.nextLayerId = 1
        self.idsWrapped = False
        self.interface.setLayerSets([self.newLayer()], [self.newLayer()], "A", self.show)
        self.sync()
        bridge = globals().get("vxl")
        if bridge is not None:
            bridge.deserialize({})
        self.setProjectPath(None)
        self.markUnchanged()
        return True

    def openProject(self, path):
        """Opens the project file at path: everything is read and checked
        before anything is replaced; a file that cannot be opened leaves the
        mixer as it was and says why. The media files that are missing are
        looked for below the project's folder (findMoved); one not found
        keeps its layer, path and place; all of them are named in one alert,
        which names too the modules the project holds state for that are not
        installed (their state is kept for the next save). The modules' state
        of layers the project does not have is left out, with one line."""
        import os
        path = os.path.abspath(path)
        folder = os.path.dirname(path)
        dictionary = None
        if os.path.isfile(path):
            try:
                dictionary = self.document.fileToDictionary(path)
            except Exception:
                dictionary = None
        project, reason = VexaloProject.read(dictionary, folder)
        if project is None:
            if not os.path.isfile(path):
                reason = "it is not there"
            elif dictionary is None:
                reason = "it is no property list"
            self.alert("The project %s cannot be opened: %s. Nothing was changed." % (path, reason))
            return False
        moved = self.findMoved(VexaloProject.missingMedia(project), folder)
        states, missing, order = VexaloProject.layerStates(project, self.interface.LayerState, moved)
        self.nextLayerId = 1 + max(state.layerId for name in self.SET_NAMES for state in states[name])
        self.idsWrapped = False
        self.interface.addFilterModules(order)
        self.interface.setLayerSets(states["A"], states["B"], project["SHOWN_SET"], self.show)
        self.sync()
        bridge = globals().get("vxl")
        absent = bridge.deserialize(project["MODULES"]) if bridge is not None else None
        absent = [name for name in absent if isinstance(name, str)] if isinstance(absent, list) else []
        if project["STRANGERS"]:
            print("main document: %s holds the module state of %d instances of layers it does not have; "
                  "it is left out" % (os.path.basename(path), project["STRANGERS"]))
        # The tables are changed in place (the editor holds them); a project
        # without one leaves it as it is.
        for table, entries in ((self.interface.getKeyDict(), project["KEY_MAP"]),
                               (self.interface.getMidiKeyDict(), project["MIDI_MAP"])):
            if entries is not None:
                table.clear()
                table.update(entries)
        if bridge is not None:
            bridge.updateDisplayMapping()
        frames = project["PANELS"]
        if "OUTPUT" in frames:
            self.panel.setFrame(self.rect(*frames["OUTPUT"]))
        if "PREVIEW" in frames and self.preview is not None:
            # The stored place and width; the height keeps the preview's
            # ratio, which the preferences choose.
            left, bottom, width, height = frames["PREVIEW"]
            self.preview.setFrame(self.rect(*self.previewFrameAt(left, bottom + height, width)))
        stack = self.interface.layerSet(project["SHOWN_SET"])
        if 1 <= project["FOCUS"] <= len(stack):
            self.interface.setValue("layer_focus", project["FOCUS"], 0, "")
        self.setProjectPath(path)
        self.markUnchanged()
        said = []
        if missing:
            said.append("These media files of %s are missing; their layers keep them: %s"
                        % (os.path.basename(path), ", ".join(missing)))
        if absent:
            said.append("These modules of %s are not installed; the project keeps their state: %s"
                        % (os.path.basename(path), ", ".join(absent)))
        if said:
            self.alert(". ".join(said))
        return True

    def findMoved(self, paths, folder):
        """Where the missing media files at paths lie now below folder: path
        to found path, for those found. One walk of the folder, bounded as
        the program bounds its own media searches, serves them all (a folder
        too large to walk says so in one line)."""
        if not paths:
            return {}
        manager = self.document.getMediaManager()
        found = manager.findMovedFiles(folder, paths) if manager is not None else None
        if not isinstance(found, list):
            return {}
        return dict((path, at) for path, at in zip(paths, found) if at)

    # ---------------------------------------------------------------- preview

    def mainScreenFrame(self):
        """The main screen's frame (left, bottom, width, height), or None."""
        screens = self.document.getScreenList() or []
        if not screens:
            return None
        frame = screens[0].frame
        return (frame.x, frame.y, frame.width, frame.height)

    def outputStartFrame(self):
        """The output window's first frame: at the top of the main screen,
        OUTPUT_LEFT from its left edge (nearer where the screen is too
        narrow for that)."""
        screen = self.mainScreenFrame()
        if screen is None:
            return self.OUTPUT_FRAME
        left, bottom, width, height = screen
        x = left + max(0, min(self.OUTPUT_LEFT, width - self.WIDTH))
        return (x, bottom + height - self.HEIGHT, self.WIDTH, self.HEIGHT)

    def previewFrameAt(self, left, top, width):
        """The preview's frame with its top left corner at (left, top), width
        wide and as high as its ratio makes it."""
        width = max(1, int(round(width)))
        height = max(1, int(round(width / self.previewRatio)))
        return (left, top - height, width, height)

    def previewStartFrame(self, output):
        """The preview's first frame beside the output window's frame (see
        PREVIEW_WIDTH)."""
        outLeft, outBottom, outWidth, outHeight = output
        outTop = outBottom + outHeight
        right = outLeft + outWidth + self.GAP
        full = self.previewFrameAt(right, outTop, self.PREVIEW_WIDTH)
        screen = self.mainScreenFrame()
        if screen is None:
            return full
        left, bottom, width, height = screen
        room = left + width - right
        if room >= self.PREVIEW_WIDTH:
            return full
        under = self.previewFrameAt(outLeft, outBottom - self.GAP, self.PREVIEW_WIDTH)
        if under[1] >= bottom:
            return under
        if room >= self.PREVIEW_MIN_WIDTH:
            return self.previewFrameAt(right, outTop, room)
        # The widest that fits under it, as its ratio makes it.
        underWidth = int((outBottom - self.GAP - bottom) * self.previewRatio)
        if underWidth >= self.PREVIEW_UNDER_MIN_WIDTH:
            return self.previewFrameAt(outLeft, outBottom - self.GAP, underWidth)
        return self.previewFrameAt(left + width - self.PREVIEW_WIDTH, outTop, self.PREVIEW_WIDTH)

    def openPreview(self):
        """The preview window: no world of its own, it draws the output
        window's layers through its mirror list, scaled by the output's
        render functions."""
        preview = self.document.createPanel(self.PREVIEW_TITLE, "WINDOW_NORESIZE", {"SHADOWS": 1},
                                            self.rect(*self.previewStartFrame(self.frameOf(self.panel))), 0)
        if preview is None:
            print("main document: the preview window could not be opened")
            return None
        preview.setAutoRefresh(1)
        preview.setPreCompositingMirrorPanels([self.panel])
        self.panel.setWillRenderFunction("outputWillRender")
        self.panel.setDidRenderFunction("outputDidRender")
        return preview

    def setPreviewRatio(self, ratio):
        """The preview window takes the ratio (width to height, a number
        above 0): it keeps its top left corner and its width. Another value
        is refused with one line; False then."""
        import math
        if isinstance(ratio, bool) or not isinstance(ratio, (int, float)) or not math.isfinite(ratio) or ratio <= 0:
            print("main document: the preview ratio must be a number above 0, not %r" % (ratio,))
            return False
        self.previewRatio = float(ratio)
        if self.preview is not None:
            left, bottom, width, height = self.frameOf(self.preview)
            self.preview.setFrame(self.rect(*self.previewFrameAt(left, bottom + height, width)))
        return True

    def mirrorScale(self, attributes):
        """The scale the output's pictures take in the panel that mirrors
        them (the preview, the full-screen output); None for any other
        render of the output."""
        if not attributes.get("MIRROR"):
            return None
        mirroring = attributes.get("MIRROR_PANEL_SOURCE")
        if mirroring is None:
            mirroring = self.preview
        if mirroring is None:
            return None
        frame = mirroring.getFrame()
        width, height = frame.width, frame.height
        return min(width / float(self.WIDTH), height / float(self.HEIGHT))

    def mirrorWillRender(self, attributes):
        """Before the preview draws the output's layers: every picture is
        placed as in the output, scaled about the window's centre."""
        scale = self.mirrorScale(attributes)
        if scale is not None:
            for index in range(len(self.contents)):
                self.applyPlace(index, scale)

    def mirrorDidRender(self, attributes):
        """After the preview drew them: the pictures are back in place."""
        if self.mirrorScale(attributes) is not None:
            for index in range(len(self.contents)):
                self.applyPlace(index, 1.0)

    def place(self, index, x=None, y=None, scale=None, localX=None, localY=None):
        """Places the picture of the layer at index: the values given
        replace those kept."""
        kept = self.placed[index]
        for slot, value in enumerate((x, y, scale, localX, localY)):
            if value is not None:
                kept[slot] = float(value)
        self.applyPlace(index, 1.0)

    def applyPlace(self, index, factor):
        x, y, scale, localX, localY = self.placed[index]
        content = self.contents[index]
        content.setPosition(x * factor, y * factor, 0)
        content.setScale(scale * factor, scale * factor, 1)
        content.setLocalPosition(localX, localY, 0)

    # ---------------------------------------------------------------- pictures

    def rect(self, x, y, width, height):
        rect = self.orbisel.Ky3Rect()
        rect.set(x, y, width, height)
        return rect

    def paint(self, canvas, x, y, width, height, colour):
        # Drawing colours are given alpha first.
        canvas.paintRect(self.rect(x, y, width, height), [1.0] + list(colour), "ONE", "ZERO")

    def drawBars(self):
        """The test image without its marker: the colour bars above the
        strip."""
        bars = self.orbisel.Ky3Canvas()
        bars.setSize(self.PICTURE_WIDTH, self.PICTURE_HEIGHT, 0)
        barWidth = self.PICTURE_WIDTH // len(self.BAR_COLOURS)
        for index, colour in enumerate(self.BAR_COLOURS):
            self.paint(bars, index * barWidth, self.STRIP_HEIGHT, barWidth, self.PICTURE_HEIGHT - self.STRIP_HEIGHT,
                       colour)
        self.paint(bars, 0, 0, self.PICTURE_WIDTH, self.STRIP_HEIGHT, self.STRIP_COLOUR)
        return bars

    def centre(self, index, scale):
        """Shows the picture of the layer at index centred on the layer's
        origin at scale."""
        content = self.contents[index]
        self.place(index, scale=scale, localX=-content.width / 2.0, localY=-content.height / 2.0)

    def showTestImage(self, position):
        content = self.contents[position - 1]
        self.picture.setSize(self.PICTURE_WIDTH, self.PICTURE_HEIGHT, 0)
        self.picture.setRenderFiltering("NEAREST", "NEAREST")
        self.picture.copy(self.bars, 0, 0, "ONE", "ZERO", None)
        self.markerX = None
        content.representCanvas(self.picture)
        self.centre(position - 1, self.PICTURE_SCALE)

    def showCaption(self, position):
        content = self.contents[position - 1]
        content.representText()
        content.setTextAttributes({"FONT": self.font, "ANTIALIASING": 1, "ALIGNMENT": "LEFT"})
        self.place(position - 1, scale=1, localX=self.CAPTION_LEFT - self.WIDTH / 2.0,
                   localY=self.CAPTION_BOTTOM - self.HEIGHT / 2.0)
        self.tickCaption(content)

    def tickCaption(self, content):
        import time
        content.setText("%s  %s" % (self.TITLE, time.strftime("%H:%M:%S")))

    def tickTestImage(self, content, seconds):
        """Moves the marker to where it is at seconds: it runs along the
        strip and starts again at its left end."""
        travel = self.PICTURE_WIDTH - self.MARKER_WIDTH
        x = int(seconds * self.MARKER_SPEED) % travel
        if x == self.markerX:
            return
        if self.markerX is not None:
            self.paint(self.picture, self.markerX, self.MARKER_BOTTOM, self.MARKER_WIDTH, self.MARKER_HEIGHT,
                       self.STRIP_COLOUR)
        self.paint(self.picture, x, self.MARKER_BOTTOM, self.MARKER_WIDTH, self.MARKER_HEIGHT, self.MARKER_COLOUR)
        self.markerX = x
        content.representationModified()

    def tick(self, seconds):
        """Every step: a dialog answered since does its work; the previews
        are told of the media imported in the last step; an imported media
        that became ready is shown; the marker moves and the clock goes
        on, on the layers that still show them; a media picture whose size
        changed (an image that finished loading) is fitted again; every
        LOOK_STEPS steps the title shows whether the project changed."""
        self.takeAnswer()
        self.tellChanges()
        for index, waiting in enumerate(self.waiting):
            if waiting is not None:
                self.takeWaiting(index)
        self.stepsToLook -= 1
        if self.stepsToLook <= 0:
            self.stepsToLook = self.LOOK_STEPS
            self.noteChanges()
        for index, content in enumerate(self.contents):
            kind = content.type
            if kind == "CANVAS" and self.canvases[index] is None:
                self.tickTestImage(content, seconds)
            elif kind == "CAPTION":
                self.tickCaption(content)
            elif kind.startswith("MEDIA_") and self.fitted[index] != (content.width, content.height):
                self.fit(index)

    # ---------------------------------------------------------------- surfaces

    @staticmethod
    def surfaceOf(blend, opacity, coverage):
        """The blend factors (source, destination), the colour modulation and
        the colour addition that lay a picture of the blend mode at opacity
        over the layers below it. Pictures are opaque, or one colour whose
        coverage is its alpha (coverage true: the caption, white); the factors
        can only weigh a picture's colour by its alpha in the normal and
        added modes."""
        none = (0.0, 0.0, 0.0)
        if blend == "ADD":
            return "SRC_ALPHA", "ONE", (1.0, 1.0, 1.0, opacity), none
        if blend == "MULTIPLY":
            if coverage:
                # destination x (1 - opacity + opacity x source): white
                # leaves the destination as it is, wherever its alpha.
                return "ZERO", "SRC_COLOR", (opacity, opacity, opacity, 1.0), (1.0 - opacity,) * 3
            return "DST_COLOR", "INV_SRC_ALPHA", (opacity, opacity, opacity, opacity), none
        if blend == "SCREEN" and not coverage:
            # opacity x source + destination x (1 - opacity x source)
            return "SRC_ALPHA", "INV_SRC_COLOR", (opacity, opacity, opacity, 1.0), none
        # Normal; white screened over the destination lays white as the
        # normal mode does.
        return "SRC_ALPHA", "INV_SRC_ALPHA", (1.0, 1.0, 1.0, opacity), none

    def show(self, position, keyword):
        """Puts the interface's values of the layer at position (1 the bottom)
        on that layer; position 0 is a change of no layer (the set shown may
        have changed). The modules are told of the change. A media a module
        asks for is read and loaded as an imported one is (showMedia)."""
        self.feedback(position, keyword)
        if 1 <= position <= len(self.layers):
            requested = self.requested
            self.requested = keyword == "layer_media" and self.interface.askingModule() != ""
            try:
                self.showLayer(position)
            finally:
                self.requested = requested
        else:
            self.sync()

    def showLayer(self, position):
        state = self.interface.layerAt(position)
        if state is None:
            return
        index = position - 1
        if self.bound[index] is not state:
            self.sync()
            return
        content = self.contents[index]
        if state.media != self.mediaPaths[index] or self.waiting[index] is not None:
            self.showMedia(position, state)
        self.showCanvas(position, state)
        self.place(index, x=state.x, y=state.y)
        source, destination, modulation, addition = self.surfaceOf(state.blend, state.opacity,
                                                                   content.type == "CAPTION")
        # The frame stays opaque: the pictures blend its colours only.
        content.setSurfaceBlendFuncSeparate(source, destination, "ZERO", "ONE")
        content.setSurfaceColorModulate(modulation)
        content.setSurfaceColorAdditive(addition)
        if state.visible:
            content.show()
        else:
            content.hide()

    def feedback(self, position, keyword):
        """Tells the modules' KEYWORDEVENT handlers that keyword changed, with
        the value now in effect and the layer counted from 0 at the bottom
        (-1 for a keyword of no layer), through the program's bridge "vxl"
        when the program binds it."""
        bridge = globals().get("vxl")
        if bridge is None or not keyword:
            return
        value = self.interface.getValue(keyword, position, "")
        bridge.keywordFeedback(keyword, value, position - 1 if position >= 1 else -1)

    # ---------------------------------------------------------------- media

    def enterScene(self):
        """The scene is current: the movie layer shows the first media of
        the document's movie set, when it has one (what the mixer starts
        with: no change of the project)."""
        unchanged = not self.noteChanges()
        self.showStartMovie()
        if unchanged:
            self.markUnchanged()

    def showStartMovie(self):
        for mediaSet in self.document.getMediaSetList(1) or []:
            if mediaSet.name == self.MOVIE_SET:
                for media in mediaSet.getMediaList():
                    if self.setMedia(self.MOVIE, media.path):
                        return

    def setMedia(self, position, path):
        """The layer at position (0 the focused one) shows the media of the
        file at path, through setValue as the editor's changes go; False when
        it could not and the layer stays as it was."""
        self.interface.setValue("layer_media", path, position, "")
        return self.interface.getValue("layer_media", position, "") == path

    def mediaFor(self, path, quiet=False, inspect=True):
        """A media of the mixer's set for the file at path; None when the
        file is missing (said in one line unless quiet), is not an image or
        a movie, or (when inspect, which waits for its reading) holds no
        picture that can be read (both said in an alert)."""
        if self.mediaSet is None:
            self.mediaSet = self.document.createMediaSet(self.MEDIA_SET)
            if self.mediaSet is None:
                print("main document: no scene holds media yet; %s is left out" % path)
                return None
        import os
        if not os.path.exists(path):
            if not quiet:
                print("main document: %s not found; the layer is left as it was" % path)
            return None
        media = self.mediaSet.createMedia(path.rsplit("/", 1)[-1], path)
        if media is None or media.type not in self.MEDIA_KINDS:
            self.alert("%s is not a media; the layer is left as it was." % path)
        else:
            if not inspect or self.readable(media.inspectContent() or {}):
                return media
            # The reading said why in its own line.
            self.alert("The %s %s cannot be read; the layer is left as it was."
                       % ("movie" if media.type == "MOVIE" else "image", path))
        if media is not None:
            media.release()
        return None

    def showMedia(self, position, state):
        """The layer shows the media of state.media (with no media, its own
        picture or nothing). A change that cannot be shown leaves the layer
        and its value as they were; a slot that shows a layer anew keeps the
        layer's path even when its file cannot be shown (a project's missing
        media). An imported media, or one a module asked for, is read and
        loaded by the media threads while the frames go on: the layer shows
        what it showed until it is ready (waitForMedia); a module's request
        replaces one on its way (a new import keeps it, should it fail)."""
        index = position - 1
        waiting = self.waiting[index]
        if waiting is not None and waiting["path"] == state.media:
            if self.importing:
                # Imported again: read again should this reading fail (a
                # failed reading is not remembered).
                waiting["again"] += 1
            return
        # A file imported while another one is on its way: that one is kept
        # should this one not be read.
        behind = waiting if self.importing and state.media else None
        self.waiting[index] = None
        if behind is None:
            self.letGo(waiting)
        if state.media == self.mediaPaths[index]:
            self.letGo(behind)
            return
        anew = self.mediaPaths[index] is None
        if state.media and (self.importing or self.requested):
            self.waitForMedia(index, state, anew, behind=behind)
            return
        media = self.mediaFor(state.media, anew) if state.media else None
        if state.media and media is None and not anew:
            state.media = self.mediaPaths[index]
            return
        self.switchMedia(index, media, state.media)

    def switchMedia(self, index, media, path, stillFirst=False):
        """The slot at index shows media (None: its layer's own picture or
        nothing) for the layer's path; the media it showed goes. stillFirst:
        the modules' still of the media is taken before the layer shows it
        (a loaded movie's first frame is then copied from its parked stream,
        with no wait for decoding) and given to the previews in the next
        step."""
        previous = self.media[index]
        told = previous is not None or media is not None
        change = self.mediaChange(index, media) if told and stillFirst else None
        self.media[index] = media
        self.mediaPaths[index] = path
        self.present(index + 1)
        if previous is not None:
            previous.release()
        if told and stillFirst:
            # The previews copy the still in the next step, not in the one
            # that took it and switched the layer: neither step costs the
            # frames both copies.
            if change is not None:
                self.changesToTell[index] = change
        elif told:
            self.mediaChanged(index, media)

    def waitForMedia(self, index, state, anew, again=0, behind=None):
        """The media of state.media for the slot at index, once ready: a file
        the media cache does not hold is read by an inspection job of the
        media thread, then its media loaded (the movie thread opens it) and
        locked in the cache until the layer shows it; every step looks
        whether it is ready (takeWaiting). A media the cache holds ready is
        shown at once. A file that is missing or of no media kind is said at
        once, as before. behind: the import this one replaces, taken up
        again should this one fail; again: the imports of the same file
        since."""
        media = self.mediaFor(state.media, anew, inspect=False)
        if media is None:
            self.failed(index, state, anew, state.media, behind)
            return
        cached = media.isCached()
        if not cached:
            media.inspectContentASync(0, 0, 0.0)
        self.waiting[index] = {"path": state.media, "media": media, "state": state, "anew": anew,
                               "read": cached, "loaded": False, "again": again, "behind": behind}
        self.takeWaiting(index)

    def takeWaiting(self, index):
        """The slot's awaited media, when it is ready, is shown; one that
        cannot be read is said in an alert and leaves the layer as it was."""
        waiting = self.waiting[index]
        media = waiting["media"]
        if not waiting["read"]:
            info = media.inspectContentASyncResult()
            if info is None:
                return
            if not self.readable(info):
                self.waitingFailed(index)
                return
            waiting["read"] = True
        if not waiting["loaded"]:
            media.cacheLock()
            waiting["loaded"] = True
        if not media.isReady():
            return
        if not self.readable(media.inspectContent() or {}):
            self.waitingFailed(index)
            return
        self.waiting[index] = None
        self.letGo(waiting["behind"])
        self.switchMedia(index, media, waiting["path"], stillFirst=True)
        media.cacheUnlock()
        # The new picture takes the layer's place, blend and visibility.
        self.showLayer(index + 1)

    @staticmethod
    def readable(info):
        # A folder of images tells its number of frames, not its size.
        return info.get("WIDTH", 0) > 0 or info.get("NFRAMES", 0) > 0

    def waitingFailed(self, index):
        """The awaited media of the slot cannot be read (said in an alert);
        a file imported again meanwhile is read again."""
        waiting = self.waiting[index]
        self.waiting[index] = None
        behind = waiting["behind"]
        waiting["behind"] = None
        # The reading said why in its own line.
        said = "The %s %s cannot be read; the layer is left as it was." % (
            "movie" if waiting["media"].type == "MOVIE" else "image", waiting["path"])
        self.letGo(waiting)
        state = waiting["state"]
        if waiting["again"] > 0 and state.media == waiting["path"]:
            self.alert(said)
            self.waitForMedia(index, state, waiting["anew"], waiting["again"] - 1, behind)
            return
        self.failed(index, state, waiting["anew"], waiting["path"], behind)
        self.alert(said)

    def failed(self, index, state, anew, path, behind):
        """The import of path into the slot failed: the import it replaced
        goes on, else the layer keeps what it shows (a layer shown anew
        keeps its path and shows nothing)."""
        if state.media != path:
            self.letGo(behind)
        elif behind is not None:
            self.waiting[index] = behind
            state.media = behind["path"]
        elif anew:
            self.switchMedia(index, None, path)
            self.showLayer(index + 1)
        else:
            state.media = self.mediaPaths[index]

    def letGo(self, waiting):
        """An awaited media (and the ones it replaced) is no longer wanted."""
        while waiting is not None:
            if waiting["loaded"]:
                waiting["media"].cacheUnlock()
            waiting["media"].release()
            waiting = waiting["behind"]

    def mediaChanged(self, index, media, change=None):
        """Tells the modules' media previews that the slot at index shows
        media now (None: nothing), through the program's bridge "vxl" when
        the program binds it; change: the message taken before (mediaChange)."""
        self.changesToTell.pop(index, None)
        bridge = globals().get("vxl")
        if bridge is None:
            return
        bridge.mediaChanged(change if change is not None else self.mediaChange(index, media))

    def tellChanges(self):
        """The previews are told of the media the slots switched to in the
        last step."""
        changes, self.changesToTell = self.changesToTell, {}
        bridge = globals().get("vxl")
        if bridge is None:
            return
        for index in sorted(changes):
            bridge.mediaChanged(changes[index])

    def mediaChange(self, index, media):
        """The message of mediaChanged: the slot and the still of the media's
        start; None without the bridge."""
        if globals().get("vxl") is None:
            return None
        change = {"ID": index}
        if media is not None:
            canvas = media.exportCanvas(0.0)
            if canvas is not None:
                change["CANVAS"] = canvas
        return change

    def showCanvas(self, position, state):
        """The layer shows the module drawing of state.canvas, fitted like a
        media picture; a drawing sent again shows its changes; with none any
        more the layer shows its media again."""
        index = position - 1
        if state.canvas is None:
            if self.canvases[index] is not None:
                self.canvases[index] = None
                self.present(position)
            return
        content = self.contents[index]
        if state.canvas is not self.canvases[index]:
            self.canvases[index] = state.canvas
            content.representCanvas(state.canvas)
            self.fit(index)
            if self.interface.pixelFiltersOf(state):
                self.interface.applyPixelFilters(state)
        elif state.canvasSends != self.canvasSends[index]:
            content.representationModified()
        self.canvasSends[index] = state.canvasSends

    def present(self, position):
        """The layer shows its media, or what it showed at the start, with
        the pixel filters the modules gave it (a new representation starts
        without filters)."""
        self.represent(position)
        state = self.bound[position - 1]
        if self.interface.pixelFiltersOf(state):
            self.interface.applyPixelFilters(state)

    def represent(self, position):
        content = self.contents[position - 1]
        media = self.media[position - 1]
        if media is None:
            picture = self.bound[position - 1].picture
            if picture == "TEST_IMAGE":
                self.showTestImage(position)
            elif picture == "CAPTION":
                self.showCaption(position)
            else:
                content.representNull()
            return
        content.representMedia(media)
        if media.type == "MOVIE":
            content.setTimeLoop(1)
            content.setTimeRate(1.0)
        self.fit(position - 1)

    def fit(self, index):
        """The media picture of the layer at index fills the window as far
        as it can, centred, keeping its proportions (an image that is still
        loading has no size yet: it is fitted once it has one)."""
        content = self.contents[index]
        width, height = content.width, content.height
        self.fitted[index] = (width, height)
        if width > 0 and height > 0:
            self.centre(index, min(self.WIDTH / width, self.HEIGHT / height))

    # ---------------------------------------------------------------- input

    def applyKey(self, key):
        """A key through the key table: its target goes through setValue for
        the focused layer, as the editor's changes do."""
        target = self.interface.keyTarget(self.interface.getKeyDict().get(key))
        if target is not None:
            keyword, value = target
            self.interface.setValue(keyword, value, 0, "")

    def loadFile(self, path, position=0):
        """A file for the layer at position (0 the focused one, where dropped
        files go): an image, a movie or a folder of images. Another file
        leaves the layer as it was and is said in an alert."""
        extension = path.rsplit(".", 1)[-1].lower() if "." in path else ""
        import os
        if not os.path.exists(path):
            self.alert("%s not found; the layer is left as it was." % path)
            return False
        if extension not in self.MEDIA_EXTENSIONS and not os.path.isdir(path):
            self.alert("%s is not a media; the layer is left as it was." % path)
            return False
        # The layer goes on showing what it shows until the file is read
        # and its media ready (showMedia).
        self.importing = True
        try:
            return self.setMedia(position, path)
        finally:
            self.importing = False
