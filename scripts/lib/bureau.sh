# Shared by scripts/screenshots and bench/desktop: an Xvfb display with a
# tray host (trayer), programs started on it, and what is read back from
# it. Every process started here is ended by bureau_fin, which the caller
# sets as its EXIT trap. Every wait is bounded.

BUREAU_PIDS=()

bureau_fin() {
    local pid
    for pid in "${BUREAU_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${BUREAU_PIDS[@]}"; do
        bureau_attendre 5 bureau_fini "$pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    BUREAU_PIDS=()
}

# Whether a process has ended (a zombie counts as ended).
bureau_fini() {
    [ ! -e "/proc/$1/stat" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# bureau_attendre SECONDS COMMAND...: runs COMMAND until it succeeds; false
# when the time runs out first.
bureau_attendre() {
    local limite=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        (($(date +%s%N) < limite)) || return 1
        sleep 0.02
    done
}

bureau_manque() {
    local outil manque=()
    for outil in Xvfb trayer xdotool xwininfo import convert; do
        command -v "$outil" >/dev/null 2>&1 || manque+=("$outil")
    done
    echo "${manque[*]}"
}

# bureau_demarrer FOLDER: starts Xvfb on a free display and the tray host;
# exports DISPLAY. Logs go into FOLDER.
bureau_demarrer() {
    local dossier=$1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dossier/affichage" \
        >"$dossier/Xvfb.log" 2>&1 &
    BUREAU_PIDS+=($!)
    if ! bureau_attendre 20 grep -q '^[0-9][0-9]*$' "$dossier/affichage"; then
        echo "Xvfb ne démarre pas (voir $dossier/Xvfb.log)" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$dossier/affichage")"
    unset WAYLAND_DISPLAY SESSION_MANAGER XAUTHORITY DESKTOP_SESSION XDG_CURRENT_DESKTOP
    # No session bus: Qt docks its icons in the XEmbed tray.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dossier/pas-de-bus"
    export QT_QPA_PLATFORM=xcb
    trayer --SetDockType true --transparent false --expand true --widthtype request \
        --height 32 --edge bottom --align center >"$dossier/trayer.log" 2>&1 &
    BUREAU_PIDS+=($!)
    if ! bureau_attendre 20 bureau_panneau_present; then
        echo "la zone de notification (trayer) n'apparaît pas (voir $dossier/trayer.log)" >&2
        return 1
    fi
}

bureau_panneau_present() {
    [ -n "$(bureau_panneau)" ]
}

# "ID WIDTHxHEIGHT X Y" of the tray host's panel window.
bureau_panneau() {
    xwininfo -root -tree 2>/dev/null | awk '/\("panel" "trayer"\)/ {
        geometrie = $(NF - 1); sub(/[+-].*/, "", geometrie)
        position = $NF; split(substr(position, 2), p, /[+]/)
        print $1, geometrie, p[1], p[2]; exit }'
}

# bureau_icones INSTANCE: how many windows of the program INSTANCE (its
# WM_CLASS instance) are docked in the tray host.
bureau_icones() {
    xwininfo -root -tree 2>/dev/null | awk -v instance="(\"$1\" " '
        { match($0, /^ */); profondeur = RLENGTH }
        /\("panel" "trayer"\)/ { panneau = profondeur; dedans = 1; next }
        dedans && profondeur <= panneau { dedans = 0 }
        dedans && index($0, instance) && $0 !~ / 1x1[+]/ { n++ }
        END { print n + 0 }'
}

# bureau_icones_au_moins INSTANCE N
bureau_icones_au_moins() {
    (($(bureau_icones "$1") >= $2))
}

# bureau_pixels FILE R G B: how many pixels of the picture have that colour.
bureau_pixels() {
    convert "$1" -alpha off -fill black +opaque "rgb($2,$3,$4)" -fill white \
        -opaque "rgb($2,$3,$4)" -format '%[fx:round(mean*w*h)]' info:
}

# bureau_capturer_panneau FILE: the tray host's panel, zoomed 4x without
# smoothing, so each pixel of the icons can be judged.
bureau_capturer_panneau() {
    local id
    read -r id _ <<<"$(bureau_panneau)"
    import -window "$id" -depth 8 png:- | convert - -filter point -resize 400% "$1"
}

# bureau_fenetres PID: "ID TITLE" of each mapped top-level window of the
# process, the docked icons left out.
bureau_fenetres() {
    local id nom hex docked=" "
    for hex in $(xwininfo -root -tree 2>/dev/null | awk '
        { match($0, /^ */); profondeur = RLENGTH }
        /\("panel" "trayer"\)/ { panneau = profondeur; dedans = 1; next }
        dedans && profondeur <= panneau { dedans = 0 }
        dedans && $1 ~ /^0x/ { print $1 }'); do
        docked+="$((16#${hex#0x})) "
    done
    for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        [[ $docked == *" $id "* ]] && continue
        nom=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        echo "$id $nom"
    done
}
