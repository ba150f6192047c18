"""The layers of the source folders, the one table both layer checks read.

Lowest first: platform < core < script < the subsystems (graphics, resources,
data, input, audio, io, physics, services) < world < game < runner. A folder
may use its own folder and the folders of lower layers. Subsystems of the
same layer use each other only where CMakeLists.txt links their libraries;
check_links.py is given those links by the build.
"""

RANK = {"platform": 0, "core": 1, "script": 2, "graphics": 3, "resources": 3, "data": 3, "input": 3,
        "audio": 3, "io": 3, "physics": 3, "services": 3, "world": 4, "game": 5, "runner": 6}


def is_above(folder, user):
    """True when folder lies in a higher layer than user."""
    return RANK[folder] > RANK[user]
