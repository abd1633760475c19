import math

speed = 0.25
phase = 0.0
shown = ""
