"""The callback route: decisions over the host's own stores, here Python
objects in memory, and the library's log records through the callback."""

from __future__ import annotations

import calendar
import unittest
from typing import Dict, List, Optional, Tuple, Union

import support
from support import kestrin_launch

J, R, U, UP = "JustInstalled", "Reinstalled", "UsualLaunch", "Updated"
MID_1971 = calendar.timegm((1971, 7, 1, 12, 0, 0))


def launch(product: str, application: str, first_product: bool,
           first_application: bool) -> kestrin_launch.LaunchResult:
    return kestrin_launch.LaunchResult(product, application, first_product, first_application)


class Failing(kestrin_launch.MemoryStore):
    """A store one of whose methods raises."""

    def __init__(self, method: str, error: BaseException) -> None:
        super().__init__()
        self.method = method
        self.error = error

    def fail(self, method: str) -> None:
        if method == self.method:
            raise self.error

    def get_string(self, key: str) -> Optional[str]:
        self.fail("get_string")
        return super().get_string(key)

    def get_int(self, key: str) -> Optional[int]:
        self.fail("get_int")
        return super().get_int(key)

    def set_string(self, key: str, value: str) -> None:
        self.fail("set_string")
        super().set_string(key, value)

    def set_int(self, key: str, value: int) -> None:
        self.fail("set_int")
        super().set_int(key, value)


class Decide(unittest.TestCase):
    def test_a_product_s_life_over_stores_in_memory(self) -> None:
        product = kestrin_launch.MemoryStore()
        apps: Dict[str, kestrin_launch.MemoryStore] = {}
        # (what changes first, app, version, the answer)
        life: List[Tuple[Optional[str], str, Union[str, Tuple[int, ...]],
                         kestrin_launch.LaunchResult]] = [
            (None, "A", "1.4.2", launch(J, J, True, True)),
            (None, "A", (1, 4, 2), launch(U, U, False, False)),
            (None, "B", "1-4-2", launch(U, J, False, True)),
            ("install", "A", "1.4.2", launch(R, R, False, False)),
            (None, "B", "1.4.2", launch(U, R, False, False)),
            (None, "A", "1.5", launch(UP, UP, True, True)),
            (None, "A", "1.5", launch(U, U, False, False)),
        ]
        for index, (change, app, version, expected) in enumerate(life):
            if change == "install":
                product.values["DateTime"] = f"installed {index}"
            store = apps.setdefault(app, kestrin_launch.MemoryStore())
            self.assertEqual(kestrin_launch.decide(product, store, version, lambda: MID_1971),
                             expected, f"step {index}")
        # Integers stayed integers and texts texts, and the clock's time was
        # the one recorded.
        self.assertEqual(product.values["ProductInstallType"], 3)
        self.assertTrue(all(isinstance(value, (str, int)) for value in product.values.values()))
        self.assertIn("1971", str(product.values["DateOfFirstStart"]))

    def test_texts_keep_any_bytes(self) -> None:
        product = kestrin_launch.MemoryStore()
        application = kestrin_launch.MemoryStore()
        kestrin_launch.decide(product, application, "1.4.2")
        # Not UTF-8, and with a NUL inside: the library copies the
        # installation's date and time into both stores at a reinstallation.
        raw = b"\xff\x00\xfe 2026"
        product.values["DateTime"] = raw.decode("utf-8", "surrogateescape")
        self.assertEqual(kestrin_launch.decide(product, application, "1.4.2").product, R)
        self.assertEqual(str(application.values["InstallDateTime"]).encode(
            "utf-8", "surrogateescape"), raw)

    def test_what_a_store_or_the_clock_raises_is_raised_and_nothing_else(self) -> None:
        for method in ("get_string", "get_int", "set_string", "set_int", "clock"):
            with self.subTest(method):
                error = KeyError(method)
                # Both, since only the product's store holds integers.
                product, application = Failing(method, error), Failing(method, error)

                def clock() -> float:
                    if method == "clock":
                        raise error
                    return MID_1971

                with self.assertRaises(KeyError) as raised:
                    kestrin_launch.decide(product, application, "1.4.2", clock)
                self.assertIs(raised.exception, error)
        # Not even an interruption is lost inside a callback.
        with self.assertRaises(KeyboardInterrupt):
            kestrin_launch.decide(kestrin_launch.MemoryStore(),
                                  Failing("get_string", KeyboardInterrupt()), "1.4.2")

    def test_an_integer_beyond_32_bits_is_refused(self) -> None:
        product = kestrin_launch.MemoryStore({"ProductInstallType": 2**31})
        with self.assertRaises(OverflowError):
            kestrin_launch.decide(product, kestrin_launch.MemoryStore(), "1.4.2")


class LogRecords(unittest.TestCase):
    def test_records_reach_the_callback_which_may_not_start_again(self) -> None:
        records: List[Tuple[int, str]] = []
        nested: List[BaseException] = []

        def receive(severity: int, message: str) -> None:
            records.append((severity, message))
            try:
                kestrin_launch.decide(kestrin_launch.MemoryStore(), kestrin_launch.MemoryStore(),
                                      "1")
            except BaseException as error:  # what it was is the check
                nested.append(error)

        kestrin_launch.set_log_callback(receive)
        self.addCleanup(kestrin_launch.set_log_callback, None)
        kestrin_launch.decide(kestrin_launch.MemoryStore(), kestrin_launch.MemoryStore(), "1.4.2")
        self.assertEqual(len(records), 1, records)
        self.assertEqual(records[0][0], kestrin_launch.INFO)
        self.assertIn("product launch type = JustInstalled", records[0][1])
        self.assertEqual([type(error) for error in nested], [kestrin_launch.InLogCallbackError])
        self.assertEqual(nested[0].status, 8)  # type: ignore[attr-defined]

        kestrin_launch.set_log_callback(None)
        kestrin_launch.decide(kestrin_launch.MemoryStore(), kestrin_launch.MemoryStore(), "1.4.2")
        self.assertEqual(len(records), 1)


if __name__ == "__main__":
    unittest.main()
