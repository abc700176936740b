#!/usr/bin/env python3
"""scripts/check_demo_report on the reports of demo runs: a run as planned
passes; a run that misses any part of the plan fails and says what."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "check_demo_report")

TEXTS = ["刘强，你好！", "评审会改到明天上午十点，请准备一下测试报告。"]
GROUP_TEXT = "各位，新版本今晚发布。"
REPLY = "收到，图片也看到了。明天见！"

# The chat log both clients print when every message came.
ROWS = [
    "  2026-12-15 23:48:37  张伟 -> 刘强: 刘强，你好！",
    "  2026-12-15 23:48:37  张伟 -> 刘强: 评审会改到明天上午十点，请准备一下测试报告。",
    # The picture goes by its content name (stem, 16 digits of its SHA-256).
    "  2026-12-15 23:48:37  张伟 -> 刘强: <IMG>sunrise-61578ad7d8afde50.png</IMG>",
    "  2026-12-15 23:48:37  张伟 -> group 600001: 各位，新版本今晚发布。",
    "  2026-12-15 23:48:37  刘强 -> 张伟: 收到，图片也看到了。明天见！",
]

WRITER_CALL = ["  call: 您发起了语音通话，等待对方接受…", "  call: 对方已接受您的邀请，通话开始", "  call: 通话结束，时长 00:01"]
ANSWERER_CALL = ["  call: 对方邀请您进行语音通话", "  call: 您接受了对方的邀请，通话开始", "  call: 对方已挂断，通话结束，时长 00:01"]


def report(name, employee, folder, rows, media, tail=()):
    return "\n".join(
        ["[modal dialog] (no caption)", f"ready: {name}",
         f"signed in: 80001#1000, employee {employee}, {name} (user id 100{employee}, company id 1)",
         f"database: {folder}/tnkPerson.db", f"chat log of {name} (rows written in this run):"]
        + rows + [f"calls and files of {name}:"] + media + list(tail)) + "\n"


class CheckDemoReportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.picture = os.path.join(d, "sunrise.png")
        self.plan = os.path.join(d, "test_plan.txt")
        with open(self.picture, "wb") as f:
            f.write(b"\x89PNG picture")
        with open(self.plan, "wb") as f:
            f.write("评审会测试计划\n".encode())
        self.liu = os.path.join(d, "liu")
        os.makedirs(os.path.join(self.liu, "MessageImage"))
        os.makedirs(os.path.join(self.liu, "RecvFile"))
        self.kept_picture = os.path.join(self.liu, "MessageImage", "sunrise-61578ad7d8afde50.png")
        self.kept_plan = os.path.join(self.liu, "RecvFile", "test_plan.txt")
        for source, copy in ((self.picture, self.kept_picture), (self.plan, self.kept_plan)):
            with open(source, "rb") as f, open(copy, "wb") as g:
                g.write(f.read())
        self.size = os.path.getsize(self.plan)

    def tearDown(self):
        self.dir.cleanup()

    def writer(self, rows=ROWS, call=WRITER_CALL, file=None, tail=()):
        file = file if file is not None else [f"  file sent: test_plan.txt ({self.size} bytes), done"]
        return report("张伟", 1, os.path.join(self.dir.name, "zhang"), list(rows), call + file, tail)

    def answerer(self, rows=ROWS, call=ANSWERER_CALL, file=None, tail=()):
        file = file if file is not None else [
            f"  file received: test_plan.txt ({self.size} bytes), done -> {self.kept_plan}"]
        return report("刘强", 4, self.liu, list(rows), call + file, tail)

    def check(self, writer, answerer):
        paths = []
        for name, text in (("zhang.log", writer), ("liu.log", answerer)):
            paths.append(os.path.join(self.dir.name, name))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        args = [sys.executable, CHECKER, "--writer", "张伟", paths[0], "--answerer", "刘强", paths[1]]
        for text in TEXTS:
            args += ["--text", text]
        args += ["--picture", self.picture, "--group", "600001", GROUP_TEXT, "--reply", REPLY,
                 "--call", "--file", self.plan]
        result = subprocess.run(args, capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def test_a_run_as_planned_passes(self):
        status, said = self.check(self.writer(), self.answerer())
        self.assertEqual(status, 0, said)
        self.assertIn("both reports are as planned", said)

    def test_the_run_whose_clicks_went_to_the_group_window_fails(self):
        # What the two clients printed when the call window's buttons lay
        # under the group window: the call was never taken, the file never
        # went, both timed out.
        timed_out = ["chat: not every expected message came in time"]
        writer = self.writer(call=["  call: 您发起了语音通话，等待对方接受…", "  call: 对方拒绝了您的邀请"],
                             file=[f"  file sent: test_plan.txt ({self.size} bytes), not done"], tail=timed_out)
        answerer = self.answerer(call=["  call: 对方邀请您进行语音通话"],
                                 file=[f"  file received: test_plan.txt ({self.size} bytes), not done"],
                                 tail=timed_out)
        status, said = self.check(writer, answerer)
        self.assertEqual(status, 1, said)
        for reason in ["张伟: did not finish in time", "刘强: did not finish in time",
                       "张伟: the call was not answered", "刘强: the call was not answered",
                       "张伟: the file test_plan.txt he sent is not done",
                       "刘强: the file test_plan.txt he received is not done"]:
            self.assertIn(reason, said)

    def test_each_missing_part_fails_with_its_reason(self):
        def without(lines, dropped):
            return [line for line in lines if dropped not in line]

        cases = [
            ("group line missing on one side", lambda: (self.writer(), self.answerer(rows=without(ROWS, "group"))),
             "刘强: no chat log row 张伟 -> group 600001: " + GROUP_TEXT),
            ("picture named by its file only",
             lambda: (self.writer(rows=[r.replace("sunrise-61578ad7d8afde50", "sunrise") for r in ROWS]), self.answerer()),
             "张伟: no chat log row 张伟 -> 刘强: <IMG>sunrise-61578ad7d8afde50.png</IMG>"),
            ("reply missing", lambda: (self.writer(rows=without(ROWS, REPLY)), self.answerer()),
             "张伟: no chat log row 刘强 -> 张伟: " + REPLY),
            ("call answered, never ended",
             lambda: (self.writer(call=WRITER_CALL[:2]), self.answerer()),
             "张伟: the call was answered but did not end"),
            ("no file line", lambda: (self.writer(), self.answerer(file=[])),
             "刘强: did not receive the file test_plan.txt"),
            ("answerer did not sign in", lambda: (self.writer(), "[message box] 登录: 密码错误 -> OK\n"),
             "刘强: did not sign in"),
        ]
        for name, logs, reason in cases:
            with self.subTest(name):
                status, said = self.check(*logs())
                self.assertEqual(status, 1, said)
                self.assertIn(reason, said)

    def test_copies_with_other_bytes_fail(self):
        for copy, reason in ((self.kept_plan, "the file he received"), (self.kept_picture, "the picture he keeps")):
            with self.subTest(copy):
                with open(copy, "rb") as f:
                    kept = f.read()
                with open(copy, "wb") as f:
                    f.write(kept[:-1] + b"?")
                status, said = self.check(self.writer(), self.answerer())
                with open(copy, "wb") as f:
                    f.write(kept)
                self.assertEqual(status, 1, said)
                self.assertIn("刘强: " + reason, said)


if __name__ == "__main__":
    unittest.main()
