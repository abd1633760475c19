class VexaloOutputs:
    """What the main document shows and does beside the mixer's windows:
    its recordings (VexaloRecorder), the output mode (the output window shown full screen on the last
    display), the mouse mode (the pointer kept on the first screen, or
    wrapped round its edges), and the anti-aliasing of the panels opened
    from now on."""

    FULLSCREEN_TITLE = "Vexalo Full Screen"
    ANTIALIASING_WORDS = ("NONE", "MULTISAMPLE_2", "MULTISAMPLE_4", "MULTISAMPLE_6")
    MOUSE_MODES = ("FREE", "DESK", "DESK_CIRCULAR")
    # A wrapped pointer lands this far inside the opposite edge, so that it
    # does not wrap back at once.
    WRAP_MARGIN = 2

    def __init__(self, document, mixer):
        self.document = document
        self.mixer = mixer
        self.antialiasing = "NONE"
        self.fullscreen = None
        self.mouseMode = "FREE"
        self.recorder = VexaloRecorder(document, mixer)
        self.multiPanels = []
        # Per multi-output panel: its screen's index, whether it is full
        # screen, the clips it shows (as screenClips gives them) and the size
        # of the frame its parts were laid out for.
        self.multiScreens = []
        # The last multi-output setup (without its one-shot flags), and
        # whether its screens show as windows where they would be full
        # screen: leaving full screen puts them in windows until the output
        # goes full screen again or the setup is switched off.
        self.multiSetup = None
        self.multiWindowed = False
        # The clip frames drawn over the preview: the setup they show, the
        # preview's layer and world object showing the canvas they are drawn
        # into, and the font of the clips' info.
        self.previewSetup = None
        self.previewLayer = None
        self.previewObject = None
        self.previewCanvas = None
        self.previewFont = None

    def release(self):
        """The document stops: recordings are finished, the full-screen
        panel goes."""
        self.recorder.release()
        self.closeMultiPanels()
        self.releasePreviewClips()
        if self.fullscreen is not None:
            self.fullscreen.release()
            self.fullscreen = None

    # ---------------------------------------------------------------- panels

    def panelAttributes(self, attributes=None):
        """The attributes of a panel opened now: the anti-aliasing chosen in
        the preferences, with the given ones."""
        result = dict(attributes or {})
        result["ANTIALIASING"] = self.antialiasing
        return result

    def setAntialiasing(self, word):
        """The anti-aliasing of panels opened from now on; another word is
        refused in one line (False)."""
        if word not in self.ANTIALIASING_WORDS:
            print("main document: no anti-aliasing %r; %s is kept" % (word, self.antialiasing))
            return False
        self.antialiasing = word
        return True

    # ---------------------------------------------------------------- output mode

    def setOutputMode(self, word):
        """"FULLSCREEN": the output shows full screen on the last display (its
        window hides); "WINDOWED" (and "SYPHONSCREEN", which this platform
        does not have): back in its window. The multi-output screens follow:
        full screen on their displays, or windows. True when the mode
        took."""
        if word == "FULLSCREEN":
            return self.showFullscreen()
        if word in ("WINDOWED", "SYPHONSCREEN"):
            self.showWindowed()
            return True
        print("main document: no output mode %r" % (word,))
        return False

    def showFullscreen(self):
        self.setMultiWindowed(False)
        if self.fullscreen is not None:
            return True
        mixer = self.mixer
        if mixer is None or mixer.panel is None:
            return False
        screens = self.document.getScreenList() or []
        if not screens:
            print("main document: no display to show the output full screen on")
            return False
        panel = self.document.createFullScreenPanel(self.FULLSCREEN_TITLE, self.panelAttributes(), len(screens) - 1)
        if panel is None:
            print("main document: the output could not be shown full screen on display %d" % (len(screens) - 1))
            return False
        panel.setAutoRefresh(1)
        panel.setPreCompositingMirrorPanels([mixer.panel])
        self.fullscreen = panel
        mixer.panel.hide()
        return True

    def showWindowed(self):
        # Only screens that are full screen now turn into windows.
        if any(entry[1] for entry in self.multiScreens):
            self.setMultiWindowed(True)
        if self.fullscreen is None:
            return
        self.fullscreen.release()
        self.fullscreen = None
        if self.mixer is not None and self.mixer.panel is not None:
            self.mixer.panel.show()

    def setMultiWindowed(self, windowed):
        """The multi-output screens with a display show as windows
        (windowed) or full screen; the setup's panels follow at once."""
        if self.multiWindowed == windowed:
            return
        self.multiWindowed = windowed
        if self.multiSetup is not None:
            self.screenClipUpdate(self.multiSetup)

    # ---------------------------------------------------------------- multi-output

    MAX_SCREENS = 8
    MULTI_TITLE = "Vexalo Output %d"
    # Where a screen without a display opens its window (left, bottom; each
    # next one further right), and its size.
    MULTI_WINDOW = (96, 96, 320, 240)
    # The room a window opened clear of the setup window keeps from it.
    MULTI_WINDOW_GAP = 16
    # The keys of a setup that go with one update only. (Its "SETUP_WINDOW"
    # stays until the next setup: the windows opened as the output leaves
    # full screen keep clear of it too.)
    ONE_SHOT_KEYS = ("WIN_LOCATION", "RESET_WIN_LOCATION")

    def closeMultiPanels(self):
        for panel in self.multiPanels:
            panel.release()
        self.multiPanels = []
        self.multiScreens = []

    @staticmethod
    def number(dictionary, key):
        value = dictionary.get(key) if isinstance(dictionary, dict) else None
        if isinstance(value, bool) or not isinstance(value, (int, float)) or value != value:
            return None
        return float(value)

    # How many clips a screen shows side by side, by its "TYPE", and the keys
    # naming them, left to right.
    SCREEN_CLIP_KEYS = ("CLIP", "CLIPB", "CLIPC")

    def screenClips(self, index, screen, clips):
        """The clips a screen shows side by side, left to right: for each of
        its parts the clip's rectangle, or None for a part that shows
        nothing (-1, or a number naming no clip). A "TYPE" other than 0, 1
        or 2 shows the first clip only, said in one line; a clip without a
        usable rectangle shows nothing, said in one line."""
        kind = self.number(screen, "TYPE")
        if kind is None and isinstance(screen, dict) and "TYPE" not in screen:
            kind = 0.0
        if kind not in (0.0, 1.0, 2.0):
            print("main document: screen %d has no type %r; it shows its first clip only"
                  % (index + 1, screen.get("TYPE") if isinstance(screen, dict) else None))
            kind = 0.0
        shown = []
        for key in self.SCREEN_CLIP_KEYS[:int(kind) + 1]:
            clipIndex = self.number(screen, key)
            if clipIndex is None or clipIndex < 0 or clipIndex >= len(clips) or clipIndex != int(clipIndex):
                shown.append(None)
                continue
            clip = clips[int(clipIndex)]
            rect = [self.number(clip, name) for name in ("X", "Y", "WIDTH", "HEIGHT")]
            if None in rect or rect[2] <= 0 or rect[3] <= 0:
                print("main document: clip %d has no usable rectangle; screen %d shows nothing there"
                      % (int(clipIndex), index + 1))
                shown.append(None)
                continue
            shown.append(rect)
        return shown

    def screenClipUpdate(self, setup):
        """The multi-output panels follow the setup: with "ENABLED", one
        panel per screen (at most eight) that shows a clip, full screen on
        the display of the screen's number when there is one, else a
        window. A screen of "TYPE" 0 shows its "CLIP"; of type 1 "CLIP" and
        "CLIPB" side by side, each in half of the panel; of type 2 "CLIP",
        "CLIPB" and "CLIPC", each in a third. Each part mirrors the output
        window with its clip's rectangle (composition units, origin at the
        centre, y upwards) filling it; a part without a clip stays black.
        Without "ENABLED", they close. A screen's panel that is still wanted
        on the same display (or still as a window) stays open and only
        shows its clips anew: editing the setup does not close and open the
        screens again, and windows stay where they were put. With
        "WIN_LOCATION", the windows take their frames in "WINDOWS" (as
        multiPanelDict gives them); with "RESET_WIN_LOCATION", or without a
        usable frame there, their first places, which keep clear of the
        setup's window when "SETUP_WINDOW" gives its frame (left, bottom,
        width, height) and a display has room beside it. After the output
        left full screen (showWindowed), the screens with a display are
        windows too, opened clear of the setup's window the last setup gave,
        until the output goes full screen again or the setup is switched
        off. The clip frames on the preview follow too."""
        self.multiSetup = dict((key, value) for key, value in setup.items() if key not in self.ONE_SHOT_KEYS)
        if not setup.get("ENABLED"):
            self.multiWindowed = False
        self.showClipsInPreview(setup)
        opened = dict((entry[0], (panel, entry)) for panel, entry in zip(self.multiPanels, self.multiScreens))
        self.multiPanels, self.multiScreens = [], []
        if setup.get("ENABLED") and self.mixer is not None and self.mixer.panel is not None:
            clips = setup.get("CLIPS") if isinstance(setup.get("CLIPS"), list) else []
            screens = setup.get("SCREENS") if isinstance(setup.get("SCREENS"), list) else []
            displays = len(self.document.getScreenList() or [])
            placed = bool(setup.get("WIN_LOCATION") or setup.get("RESET_WIN_LOCATION"))
            windows = setup.get("WINDOWS") if setup.get("WIN_LOCATION") and not setup.get("RESET_WIN_LOCATION") \
                else None
            if not isinstance(windows, dict):
                windows = {}
            setupWindow = self.frameOf(setup.get("SETUP_WINDOW"))
            for index, screen in enumerate(screens[:self.MAX_SCREENS]):
                shown = self.screenClips(index, screen, clips)
                if all(rect is None for rect in shown):
                    continue
                fullScreen = index < displays and not self.multiWindowed
                panel, entry = opened.pop(index, (None, None))
                if panel is not None and entry[1] != fullScreen:
                    panel.release()
                    panel = None
                if panel is None:
                    panel = self.openMultiPanel(index, fullScreen, windows, setupWindow)
                elif placed and not fullScreen:
                    panel.setFrame(self.mixer.rect(*self.windowFrame(index, self.MULTI_TITLE % (index + 1), windows,
                                                                     setupWindow)))
                if panel is not None:
                    self.multiPanels.append(panel)
                    self.multiScreens.append([index, fullScreen, shown, self.clipTo(panel, shown)])
        for panel, entry in opened.values():
            panel.release()

    @staticmethod
    def frameOf(stored):
        """A frame (left, bottom, width, height) of numbers, at least 1 wide
        and high, as floats; None for anything else."""
        if isinstance(stored, (list, tuple)) and len(stored) == 4 and \
                all(not isinstance(v, bool) and isinstance(v, (int, float)) and v == v for v in stored) and \
                stored[2] >= 1 and stored[3] >= 1:
            return tuple(float(v) for v in stored)
        return None

    def windowFrame(self, index, name, windows, setupWindow=None):
        """The frame a screen's window opens at: its stored one when usable,
        else its first place, clear of the setup window's frame (left,
        bottom, width, height) when one is given."""
        stored = self.frameOf(windows.get(name))
        if stored is not None:
            return stored
        left, bottom, width, height = self.MULTI_WINDOW
        first = (left + index * 32, bottom, width, height)
        return self.clearOf(first, index, setupWindow)

    @staticmethod
    def overlaps(a, b):
        return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]

    def clearOf(self, first, index, setupWindow):
        """A window's first place where it leaves the setup window (and its
        Import, Export and Reset buttons) uncovered: the place itself when
        it does, else the first of right of the setup window, above it,
        left of it and under it (each next screen's window further along)
        that lies on a display; the first place when none does."""
        if setupWindow is None or not self.overlaps(first, setupWindow):
            return first
        x, y, width, height = setupWindow
        gap, step = self.MULTI_WINDOW_GAP, index * 32
        places = ((x + width + gap + step, first[1]), (first[0], y + height + gap),
                  (x - gap - first[2] - step, first[1]), (first[0], y - gap - first[3]))
        displays = [(screen.frame.x, screen.frame.y, screen.frame.width, screen.frame.height)
                    for screen in (self.document.getScreenList() or [])]
        for left, bottom in places:
            frame = (left, bottom, first[2], first[3])
            if any(left >= d[0] and bottom >= d[1] and left + frame[2] <= d[0] + d[2] and
                   bottom + frame[3] <= d[1] + d[3] for d in displays):
                return frame
        return first

    def openMultiPanel(self, index, fullScreen, windows, setupWindow=None):
        name = self.MULTI_TITLE % (index + 1)
        if fullScreen:
            panel = self.document.createFullScreenPanel(name, self.panelAttributes(), index)
        else:
            panel = self.document.createPanel(name, "WINDOW", self.panelAttributes(),
                                              self.mixer.rect(*self.windowFrame(index, name, windows, setupWindow)),
                                              0)
        if panel is None:
            print("main document: the output panel of screen %d could not be opened" % (index + 1))
            return None
        panel.setAutoRefresh(1)
        # Its own world is one layer that clears the panel black on every
        # render: a part without a clip shows nothing of what it showed
        # before. The output is mirrored after it.
        panel.createLayer("background", "2D")
        return panel

    def clipTo(self, panel, shown):
        """The panel shows the clips side by side, each filling its part of
        the panel (equal parts, left to right): it mirrors the output once
        per clip into that part, scaled as the mixer's mirror scale does for
        the whole panel, with the clip's rectangle (its centre, its size, in
        the part's pixels, y upwards as the panel's layers count it) as the
        part's sub-clipping rectangle. A part without a clip (None) gets
        nothing. Answers the frame's size they were laid out for."""
        frame = panel.getFrame()
        width, height = frame.width, frame.height
        scale = min(width / float(self.mixer.WIDTH), height / float(self.mixer.HEIGHT))
        mirrors = []
        for part, rect in enumerate(shown):
            left = int(round(part * width / float(len(shown))))
            right = int(round((part + 1) * width / float(len(shown))))
            if rect is None or right <= left:
                continue
            x, y, clipWidth, clipHeight = rect
            centreX = (right - left) / 2.0 + scale * (x + clipWidth / 2.0)
            centreY = height / 2.0 + scale * (y + clipHeight / 2.0)
            mirrors.append((self.mixer.panel, (left, 0, right - left, height),
                            (centreX, centreY, scale * clipWidth, scale * clipHeight)))
        panel.setPostCompositingMirrorPanels(mirrors)
        return (width, height)

    def followMultiPanelFrames(self):
        """A multi-output window whose size changed (the user resized it)
        lays its parts out again for its new size."""
        for panel, kept in zip(self.multiPanels, self.multiScreens):
            frame = panel.getFrame()
            if (frame.width, frame.height) != kept[3]:
                kept[3] = self.clipTo(panel, kept[2])

    def multiPanelDict(self):
        """The multi-output panels' names and frames (left, bottom, width,
        height)."""
        result = {}
        for panel in self.multiPanels:
            frame = panel.getFrame()
            result[panel.name] = [frame.x, frame.y, frame.width, frame.height]
        return result

    # ---------------------------------------------------------------- clips on the preview

    # The clip frames' lines, in preview pixels, and the info's font size and
    # its distance from the frame's top left corner.
    PREVIEW_FRAME_LINE = 2
    PREVIEW_INFO_SIZE = 10.0
    PREVIEW_INFO_INSET = 4

    def releasePreviewClips(self):
        if self.previewObject is not None:
            self.previewObject.release()
            self.previewObject = None
        if self.previewLayer is not None:
            self.previewLayer.release()
            self.previewLayer = None
        self.previewCanvas = None
        self.previewSetup = None

    def previewChanged(self):
        """The preview's size changed: the clip frames are drawn again for
        it."""
        if self.previewSetup is not None:
            self.showClipsInPreview(self.previewSetup)

    def previewClipRects(self, setup, width, height):
        """The clips drawn on a preview of width x height: for each clip with
        "SHOW_IN_PREVIEW" (while "ENABLED"), its number (from 1), rectangle
        in the preview's pixels (left, bottom, width, height, y upwards, as
        the preview shows the output: scaled to fit, centred) and colour
        (red, green, blue, alpha from 0 to 1); clips without a usable
        rectangle are left out."""
        if not setup.get("ENABLED") or self.mixer is None:
            return []
        clips = setup.get("CLIPS") if isinstance(setup.get("CLIPS"), list) else []
        scale = min(width / float(self.mixer.WIDTH), height / float(self.mixer.HEIGHT))
        drawn = []
        for index, clip in enumerate(clips):
            if not isinstance(clip, dict) or not self.number(clip, "SHOW_IN_PREVIEW"):
                continue
            rect = [self.number(clip, key) for key in ("X", "Y", "WIDTH", "HEIGHT")]
            if None in rect or rect[2] <= 0 or rect[3] <= 0:
                continue
            colour = []
            for key, default in (("COLOR_RED", 1.0), ("COLOR_GREEN", 1.0), ("COLOR_BLUE", 1.0),
                                 ("COLOR_ALPHA", 0.6)):
                value = self.number(clip, key)
                colour.append(default if value is None else min(max(value, 0.0), 1.0))
            x, y, clipWidth, clipHeight = rect
            drawn.append((index + 1, (width / 2.0 + scale * x, height / 2.0 + scale * y, scale * clipWidth,
                                      scale * clipHeight), tuple(colour)))
        return drawn

    def showClipsInPreview(self, setup):
        """Draws the frames of the clips the setup shows in the preview, in
        the clips' colours, over the preview; with "SHOW_INFO_IN_PREVIEW",
        each with its info (its number and size in the composition) inside
        its top left corner. With none to draw, the preview shows none."""
        self.previewSetup = setup
        preview = self.mixer.preview if self.mixer is not None else None
        if preview is None:
            return
        frame = preview.getFrame()
        width, height = int(round(frame.width)), int(round(frame.height))
        drawn = self.previewClipRects(setup, width, height) if width > 0 and height > 0 else []
        if not drawn:
            if self.previewObject is not None:
                self.previewObject.hide()
            return
        orbisel = self.mixer.orbisel
        if self.previewObject is None:
            self.previewLayer = preview.createLayer("clip frames", "2D")
            # Over the output mirrored before it: the preview's first layer
            # would clear it.
            self.previewLayer.setAttributes({"CLEAR_COLOR": 0})
            self.previewObject = preview.createWorldObject("clip frames")
            self.previewObject.linkToLayer(self.previewLayer)
            self.previewCanvas = orbisel.Ky3Canvas()
            self.previewFont = orbisel.Ky3Font()
            self.previewFont.setSize(self.PREVIEW_INFO_SIZE)
        canvas = self.previewCanvas
        canvas.setSize(width, height, 0)
        canvas.setRenderFiltering("NEAREST", "NEAREST")
        # Drawing colours are given alpha first.
        canvas.paintRect(self.mixer.rect(0, 0, width, height), [0.0, 0.0, 0.0, 0.0], "ONE", "ZERO")
        showInfo = bool(setup.get("SHOW_INFO_IN_PREVIEW"))
        for number, (left, bottom, clipWidth, clipHeight), colour in drawn:
            red, green, blue, alpha = colour
            left, bottom = int(round(left)), int(round(bottom))
            right, top = int(round(left + clipWidth)), int(round(bottom + clipHeight))
            for inset in range(self.PREVIEW_FRAME_LINE):
                if right - left - 2 * inset > 0 and top - bottom - 2 * inset > 0:
                    canvas.frameRect(self.mixer.rect(left + inset, bottom + inset, right - left - 2 * inset,
                                                     top - bottom - 2 * inset),
                                     [alpha, red, green, blue], "ONE", "ZERO")
            if showInfo:
                clip = setup["CLIPS"][number - 1]
                self.previewFont.setColor(red, green, blue, 1.0)
                text = "Clip %d  %g x %g" % (number, self.number(clip, "WIDTH"), self.number(clip, "HEIGHT"))
                # The text's top at the given row.
                canvas.drawText(text, left + self.PREVIEW_INFO_INSET, top - 1 - self.PREVIEW_INFO_INSET,
                                self.previewFont, "LEFT", 1)
        content = self.previewObject
        content.representCanvas(canvas)
        content.setPosition(0, 0, 0)
        content.setScale(1, 1, 1)
        content.setLocalPosition(-width / 2.0, -height / 2.0, 0)
        content.setSurfaceBlendFuncSeparate("SRC_ALPHA", "INV_SRC_ALPHA", "ZERO", "ONE")
        content.representationModified()
        content.show()

    # ---------------------------------------------------------------- mouse mode

    def setMouseMode(self, word):
        if word not in self.MOUSE_MODES:
            print("main document: no mouse mode %r; %s is kept" % (word, self.mouseMode))
            return False
        self.mouseMode = word
        return True

    def firstScreen(self):
        """The first screen's frame (left, bottom, right, top), or None."""
        screens = self.document.getScreenList() or []
        if not screens:
            return None
        frame = screens[0].frame
        return (frame.x, frame.y, frame.x + frame.width, frame.y + frame.height)

    @classmethod
    def pointerFor(cls, mode, x, y, screen):
        """Where the pointer at (x, y) goes in the mode, on the screen
        (left, bottom, right, top); None when it stays."""
        left, bottom, right, top = screen
        if right - left < 2 * cls.WRAP_MARGIN + 1 or top - bottom < 2 * cls.WRAP_MARGIN + 1:
            return None
        newX, newY = x, y
        if mode == "DESK":
            newX = min(max(x, left), right - 1)
            newY = min(max(y, bottom), top - 1)
        elif mode == "DESK_CIRCULAR":
            if x <= left:
                newX = right - cls.WRAP_MARGIN
            elif x >= right - 1:
                newX = left + cls.WRAP_MARGIN
            if y <= bottom:
                newY = top - cls.WRAP_MARGIN
            elif y >= top - 1:
                newY = bottom + cls.WRAP_MARGIN
        if (newX, newY) == (x, y):
            return None
        return (newX, newY)

    def step(self):
        """Every play step: the recordings go on, the multi-output windows
        follow their sizes, the pointer follows the mouse mode."""
        self.recorder.step()
        self.followMultiPanelFrames()
        if self.mouseMode == "FREE":
            return
        screen = self.firstScreen()
        if screen is None:
            return
        x, y = self.document.getMouseScreenCoordinates()
        moved = self.pointerFor(self.mouseMode, int(x), int(y), screen)
        if moved is not None:
            self.document.setMouseScreenCoordinates(int(moved[0]), int(moved[1]))
