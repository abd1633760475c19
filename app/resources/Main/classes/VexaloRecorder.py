class VexaloRecorder:
    """The main document's recordings. Recording to disk writes the output
    window's frames into a movie file, one frame each time the clock passes
    the next 1/fps step (a step that comes late repeats its frame, so that
    the movie keeps time), until the menu stops it. The logical record keeps
    every value change (setValue) with its time since the first change; it
    is saved and opened as a property list, and rendered into a movie: the
    changes replayed from a start to an end time, one frame per play step at
    start + n / fps (the frame drawn after the step that applied them)."""

    # The logical record's file: a dictionary of this kind holding the
    # changes as [time, keyword, value, layer position, module name].
    RECORD_KIND = "VEXALO_LOGICAL_RECORD"
    RECORD_EXTENSION = "vxr"

    def __init__(self, document, mixer):
        import time
        import orbisel
        self.document = document
        self.mixer = mixer
        self.orbisel = orbisel
        # The clock of the recordings, in seconds.
        self.clock = time.monotonic
        self.compressor = None
        self.size = (0, 0)
        self.frameDuration = 0.0
        self.nextFrame = 0.0
        self.recordStart = None
        self.changes = []
        self.rendering = None
        self.captured = orbisel.Ky3Canvas()
        self.replaying = False

    def release(self):
        """The document stops: a recording still running is finished."""
        if self.compressor is not None:
            self.stopRecordToDisk()
        if self.rendering is not None:
            self.finishRender()

    def alert(self, text):
        self.mixer.alert(text)

    # The menu item checked while the output is recorded to disk (its
    # action's name).
    MENU_ITEM = "showRecordToDisk"

    def recordingChanged(self, on):
        """Recording to disk started (on) or stopped: the menu item and the
        output window's title say so."""
        bridge = globals().get("vxl")
        if bridge is not None:
            if on:
                bridge.showMenuItemFlag(self.MENU_ITEM)
            else:
                bridge.hideMenuItemFlag(self.MENU_ITEM)
        self.mixer.setRecording(on)

    # ---------------------------------------------------------------- movies

    def newCompressor(self, codec, width, height, fps, path, spatial, temporal):
        """A movie recorder for path, or None (the user is told why)."""
        import os
        if width <= 0 or height <= 0 or fps <= 0:
            self.alert("The movie %s cannot be recorded at %d x %d, %d frames per second." % (path, width, height, fps))
            return None
        folder = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(folder) or not os.access(folder, os.W_OK):
            self.alert("The movie %s cannot be recorded: its folder is missing or cannot be written." % path)
            return None
        compressor = self.document.createMovieCompressor(path, codec, spatial, temporal, float(fps), width, height)
        if compressor is None:
            self.alert("The movie %s cannot be recorded." % path)
        return compressor

    def busy(self, path):
        if self.compressor is None and self.rendering is None:
            return False
        self.alert("A recording runs already; %s is not recorded." % path)
        return True

    def capture(self, width, height):
        """The output's frame as drawn last, scaled to width x height. It is
        read into one canvas kept from frame to frame (the recorder copies
        each frame it is given), so a recording of the output's own size
        makes no canvas per frame."""
        canvas = self.captured
        self.mixer.panel.captureFrame(canvas)
        shownWidth, shownHeight = canvas.getWidth(), canvas.getHeight()
        if (shownWidth, shownHeight) != (width, height) and shownWidth > 0 and shownHeight > 0:
            canvas.setSize(width, height, 1)
        return canvas

    # ---------------------------------------------------------------- to disk

    def startRecordToDisk(self, codec, width, height, fps, path, spatial, temporal):
        if self.busy(path):
            return False
        compressor = self.newCompressor(codec, width, height, fps, path, spatial, temporal)
        if compressor is None:
            return False
        self.compressor = compressor
        self.size = (width, height)
        self.frameDuration = 1.0 / fps
        self.nextFrame = self.clock()
        self.recordingChanged(True)
        return True

    def stopRecordToDisk(self):
        """The movie is finished (its queued frames written first)."""
        if self.compressor is None:
            print("main document: no recording to disk runs")
            return False
        compressor = self.compressor
        self.compressor = None
        compressor.terminate()
        self.recordingChanged(False)
        self.failed(compressor, "Recording to disk")
        return True

    def failed(self, compressor, what):
        """Whether the recorder stopped on a failure (a full disk, a write
        error, its folder removed); if so the user is told, in one alert
        naming the file, the cause and what was kept of it. what names the
        recording that stopped."""
        failure = compressor.failure
        if failure is None:
            return False
        self.alert("%s stopped: %s." % (what, failure))
        return True

    def recordStep(self):
        now = self.clock()
        if now < self.nextFrame:
            return
        canvas = self.capture(*self.size)
        while now >= self.nextFrame:
            self.compressor.addFrame(canvas)
            self.nextFrame += self.frameDuration

    # ---------------------------------------------------------------- logical record

    def valueSet(self, keyword, value, position, moduleName):
        """A value changed (setValue): kept with its time, unless it is the
        record itself being replayed."""
        if self.replaying:
            return
        now = self.clock()
        if self.recordStart is None:
            self.recordStart = now
        self.changes.append((now - self.recordStart, keyword, value, position, moduleName))

    def recordLength(self):
        """The logical record's length in seconds (0.0 when empty)."""
        return float(self.changes[-1][0]) if self.changes else 0.0

    def recordDictionary(self):
        return {"KIND": self.RECORD_KIND,
                "CHANGES": [[float(t), keyword, value, position, module]
                            for t, keyword, value, position, module in self.changes]}

    @classmethod
    def changesOf(cls, dictionary):
        """The changes of a record file's dictionary, in time order; None
        when it is no logical record (every change is checked first)."""
        if not isinstance(dictionary, dict) or dictionary.get("KIND") != cls.RECORD_KIND:
            return None
        changes = dictionary.get("CHANGES")
        if not isinstance(changes, list):
            return None
        result = []
        for change in changes:
            if not isinstance(change, list) or len(change) != 5:
                return None
            t, keyword, value, position, module = change
            if isinstance(t, bool) or not isinstance(t, (int, float)) or t < 0 or t != t:
                return None
            if not isinstance(keyword, str) or not isinstance(module, str):
                return None
            if isinstance(position, bool) or not isinstance(position, int):
                return None
            if not isinstance(value, (int, float, str)):
                return None
            result.append((float(t), keyword, value, position, module))
        result.sort(key=lambda change: change[0])
        return result

    def saveLogicalRecord(self):
        """Asks where to save the logical record, then, once the dialog was
        answered, writes it (through a temporary file: a failed write leaves
        the old file as it was)."""
        if not self.changes:
            self.alert("There is no logical record to save.")
            return False
        extension = self.RECORD_EXTENSION
        return self.mixer.askSavePath(extension, lambda path: self.saveRecord(self.mixer.withExtension(path, extension)))

    def saveRecord(self, path):
        if not self.document.dictionaryToFile(path, self.recordDictionary()):
            self.alert("The logical record could not be saved as %s; the file on disk is left as it was." % path)
            return False
        return True

    def openLogicalRecord(self):
        """Asks for a logical record file, then, once the dialog was
        answered, reads it in place of the record kept now."""
        return self.mixer.askFiles({"FILE_TYPES": [self.RECORD_EXTENSION]}, lambda files: self.openRecord(files[0]))

    def openRecord(self, path):
        try:
            dictionary = self.document.fileToDictionary(path)
        except Exception:
            dictionary = None
        changes = self.changesOf(dictionary)
        if changes is None:
            self.alert("%s is no logical record that can be opened; the record is left as it was." % path)
            return False
        self.changes = changes
        self.recordStart = None if not changes else self.clock() - changes[-1][0]
        return True

    def startLogicalRender(self, codec, width, height, fps, start, end, path, spatial, temporal):
        """Renders the logical record from start to end (seconds) into a
        movie: each play step applies the changes up to start + n / fps and
        adds the output's frame."""
        if self.busy(path):
            return False
        if not self.changes:
            self.alert("There is no logical record to render into %s." % path)
            return False
        if start < 0 or end <= start:
            self.alert("The logical record cannot be rendered from %d to %d." % (start, end))
            return False
        compressor = self.newCompressor(codec, width, height, fps, path, spatial, temporal)
        if compressor is None:
            return False
        self.rendering = {"COMPRESSOR": compressor, "SIZE": (width, height), "FPS": float(fps), "START": float(start), "END": float(end),
                          "FRAME": 0, "NEXT": 0, "APPLIED": False}
        return True

    def replayUpTo(self, moment):
        """Applies the changes of the record up to moment not applied yet."""
        rendering = self.rendering
        self.replaying = True
        try:
            while rendering["NEXT"] < len(self.changes) and self.changes[rendering["NEXT"]][0] <= moment:
                t, keyword, value, position, module = self.changes[rendering["NEXT"]]
                self.mixer.interface.setValue(keyword, value, position, module)
                rendering["NEXT"] += 1
        finally:
            self.replaying = False

    def renderStep(self):
        """The output drawn since the last step (the changes up to the last
        moment) becomes the next frame; then the changes up to the next
        moment are applied, to be drawn after this step."""
        rendering = self.rendering
        if rendering["APPLIED"]:
            rendering["COMPRESSOR"].addFrame(self.capture(*rendering["SIZE"]))
            rendering["FRAME"] += 1
            rendering["APPLIED"] = False
        moment = rendering["START"] + rendering["FRAME"] / rendering["FPS"]
        if moment > rendering["END"]:
            self.finishRender()
            return
        self.replayUpTo(moment)
        rendering["APPLIED"] = True

    def finishRender(self):
        compressor = self.rendering["COMPRESSOR"]
        self.rendering = None
        compressor.terminate()
        self.failed(compressor, "Rendering the logical record")

    # ---------------------------------------------------------------- steps

    def step(self):
        """Every play step. A recording whose recorder stopped on a failure
        ends there: the menu item and the title no longer say that it
        records, and an alert says why."""
        if self.compressor is not None:
            if self.failed(self.compressor, "Recording to disk"):
                self.compressor = None
                self.recordingChanged(False)
            else:
                self.recordStep()
        if self.rendering is not None:
            if self.failed(self.rendering["COMPRESSOR"], "Rendering the logical record"):
                self.rendering = None
            else:
                self.renderStep()
