"""The launch types as an enum whose members are the library's own texts,
so that a result compares, hashes, prints and serialises as the text that
the C interface and launch-host give."""

from __future__ import annotations

from enum import Enum


class LaunchType(str, Enum):
    """What a start of the product or of an application is. Each member is
    its text: LaunchType.UPDATED == "Updated", and json.dumps writes
    "Updated"."""

    JUST_INSTALLED = "JustInstalled"
    REINSTALLED = "Reinstalled"
    UPDATED = "Updated"
    USUAL_LAUNCH = "UsualLaunch"
    # A value that a store held and the library does not know.
    UNKNOWN = "<UNKNOWN>"

    # str() and format() give the text, as they would for the plain str
    # that a launch type was before, on every Python that the package
    # supports (an Enum's own would give "LaunchType.UPDATED").
    def __str__(self) -> str:
        return str.__str__(self)

    def __format__(self, spec: str) -> str:
        return str.__format__(str(self), spec)

    @classmethod
    def of(cls, text: str) -> "LaunchType":
        """The member whose text the library gave; UNKNOWN for a text that
        this package does not know, as for a value that the library does
        not know."""
        try:
            return cls(text)
        except ValueError:
            return cls.UNKNOWN
