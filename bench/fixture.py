"""What the benchmarks share: the C programs they build, the ten files a
send attaches (with the flow lines the send floor is handed), and the
outbound states a run starts from."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def build(work, program):
    """Compiles bench/PROGRAM.c into WORK, linked statically as Kavri's
    Release build is (a dynamically linked floor spends 0.05 to 0.1 ms more
    on starting); its path."""
    binary = os.path.join(work, program)
    subprocess.run(["cc", "-O2", "-static", "-o", binary,
                    os.path.join(HERE, program + ".c")], check=True)
    return binary


def attachments(work, count=10, name="files"):
    """COUNT empty files F0.ZIP to F<COUNT-1>.ZIP in WORK/NAME, and a file
    of the flow lines that name them; the directory and the file's path."""
    files = os.path.join(work, name)
    os.makedirs(files)
    lines = ""
    for i in range(count):
        name = os.path.join(files, "F%d.ZIP" % i)
        open(name, "w").close()
        lines += "C:" + name.replace("/", "\\") + "\r\n"
    list_file = os.path.join(work, name + ".list")
    with open(list_file, "w") as f:
        f.write(lines)
    return files, list_file


def remove_ours(outbound):
    """Takes away the files of net 1, the run's nodes."""
    for name in os.listdir(outbound):
        if name.startswith("0001"):
            os.unlink(os.path.join(outbound, name))


def with_clo(outbound):
    """The run's 25 nodes each with a crash flow file, nothing else of
    theirs."""
    remove_ours(outbound)
    for n in range(1, 26):
        open(os.path.join(outbound, "0001%04X.CLO" % n), "w").close()
