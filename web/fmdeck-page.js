// The page around fmdeck's module: the screen in a canvas, the keys, the
// buttons, the sound, the songs from the user's disk, and the hook for tests
// and embedding (window.fmdeck).
//
// The module's player runs its own key loop; each time it waits for input it
// gives the page its turn (page.wait) and the page wakes it again at the next
// animation frame, after a while, or at once when input comes. Everything
// the page asks of the module (keys, sound, songs, pictures, renders) it asks
// while the player so waits.
//
// Everything the page needs comes at its load (the module with the demo
// songs built in, the audio output's script), so that the sound starts
// offline; no request leaves it after that, but for the songs that a link
// names (#song=URL, of this site only, redirects included; with more than
// one, #song=a.sop&song=b.sop, they play in turn). Where the page cannot
// start (opened from a file, a browser without WebAssembly SIMD), `ready`
// rejects and the page says what to do.
//
// The page takes only the keys the player uses (web/page_keys.h says which),
// wherever the focus is but in a form control, and leaves the rest to the
// browser. The host's keys (Space, [ ] { }, < >, the digits, ? and F1) go
// to the module's host, beside the program; so do the buttons of pause, the
// seeks and next and previous, and the browser's media keys (Media
// Session). The song playing is the page's title; the host's line goes
// under the screen, and what changes (a song starts, pauses, cannot be
// loaded) is said on the message line, which screen readers read out.
'use strict';

(() => {
    const PICTURE_WIDTH = 720;
    const PICTURE_HEIGHT = 400;
    const MAX_SIDE = 4096;            // as the module takes
    const MAX_SONG_BYTES = 16 << 20;  // as the module takes
    // Sound queued in the output: topped up to QUEUED_SECONDS whenever the
    // player's turn ends (every animation frame while the screen moves), and
    // the turn ends early when less than LOW_SECONDS is left. A hidden page
    // has no animation frames and slow timers: the output's reports keep it
    // filled then.
    const QUEUED_SECONDS = 0.08;
    const LOW_SECONDS = 0.03;
    const BLOCK_SECONDS = 0.02;        // sent at the least
    const REPORT_VISIBLE = 8192;       // frames between the output's reports
    const REPORT_HIDDEN = 1024;
    const SILENT_PACE_MS = 20;
    const FRAME_EARLY_MS = 8;         // a display frame is asked for this early
    const SOUND_START_MS = 2000;      // the output's start, at the longest
    const CHIP_RATE = 49716;
    const MAX_TEXT = 2000;            // characters of a message, at the most
    // The smallest module with a WebAssembly SIMD instruction (i8x16.splat).
    const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3,
                                       2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);
    // The host's actions, in the module's order.
    const HOST = {pause: 0, back: 1, forward: 2, backLong: 3, forwardLong: 4,
                  previous: 5, next: 6};

    const screen = document.getElementById('screen');
    const canvas = document.getElementById('canvas');
    const messageLine = document.getElementById('message');
    const hostLine = document.getElementById('host');
    const helpBox = document.getElementById('help');
    const picker = document.getElementById('picker');
    const context = canvas.getContext('2d', {alpha: false});
    const SCREEN_KEYS = 'Keys as on the PC: Up and Down the volume, Left and Right the tempo, ' +
                        'Alt+P the songs, Alt+S the meters, Alt+X quits; Space pauses, ' +
                        'question mark lists the rest.';

    let module = null;
    let app = 0;               // the module's handle
    let sleeping = null;       // the player's current wait
    let shown = null;          // the canvas's pixels in the module's memory
    let ended = false;         // the program has ended (Alt+X)
    let sound = null;          // the audio output, once started
    let soundStarting = false;
    let soundHeld = false;     // the machine's clock is held (a pause)
    let silentPace = 0;        // the timer that runs the machine without sound
    let workletUrl = null;     // the audio output's script, fetched at load
    let workletLoad = Promise.resolve();  // that fetch, settled either way
    let readyMarked = false;
    let hostPaused = false;
    let shownSong = '';        // the song that the title names
    let shownNotice = '';
    let altTaken = false;      // a key with Alt went to the player
    const songsAsked = [];     // loadSong's promises waiting for their song
    let markReady;
    let markFailed;
    const ready = new Promise((resolve, reject) => {
        markReady = resolve;
        markFailed = reject;
    });
    ready.catch(() => {});  // the page says why (fail); a caller hears it too

    // Text from songs, files and the module reaches the page only as text
    // content, with control and format characters (bidirectional overrides
    // among them) shown as '?'.
    function clean(text) {
        return String(text).replace(/\p{C}/gu, '?').slice(0, MAX_TEXT);
    }

    // The page cannot start: it says why and what to do, and `ready` rejects.
    function fail(reason) {
        say(reason);
        markFailed(new Error(reason));
    }

    function say(text) {
        messageLine.textContent = clean(text);
    }

    // The page's side of the module.
    const page = {
        started(instance, handle) {
            module = instance;
            app = handle;
            resize();
        },
        show(pixels, width, height, rects, count) {
            const heap = module.HEAPU8;
            if (shown === null || shown.pixels !== pixels || shown.width !== width ||
                shown.height !== height || shown.image.data.buffer !== heap.buffer) {
                const view = new Uint8ClampedArray(heap.buffer, pixels, width * height * 4);
                shown = {pixels, width, height, image: new ImageData(view, width, height)};
            }
            const rect = module.HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * count);
            for (let i = 0; i < count; i++) {
                context.putImageData(shown.image, 0, 0, rect[4 * i], rect[4 * i + 1],
                                     rect[4 * i + 2], rect[4 * i + 3]);
            }
        },
        wait(milliseconds, untilFrame, wake) {
            const turn = {done: false, timer: 0, early: 0, frame: 0};
            turn.end = () => {
                if (turn.done) {
                    return;
                }
                turn.done = true;
                clearTimeout(turn.timer);
                clearTimeout(turn.early);
                cancelAnimationFrame(turn.frame);
                if (sleeping === turn) {
                    sleeping = null;
                }
                pump();
                wake();
            };
            const soundDue = soundDueMilliseconds();
            if (untilFrame) {
                // The display's frame at the time asked for, asked for just
                // before it, so that the browser draws no frames between (the
                // module takes a frame up to a quarter early as in time); a
                // hidden page has none, and the timer ends the turn.
                const askFrame = () => {
                    if (!turn.done) {
                        turn.frame = requestAnimationFrame(turn.end);
                    }
                };
                if (milliseconds > FRAME_EARLY_MS) {
                    turn.early = setTimeout(askFrame, milliseconds - FRAME_EARLY_MS);
                } else {
                    askFrame();
                }
                turn.timer = setTimeout(turn.end, Math.min(milliseconds + 100, soundDue));
            } else {
                turn.timer = setTimeout(turn.end, Math.max(Math.min(milliseconds, soundDue), 1));
            }
            sleeping = turn;
            if (!readyMarked) {
                readyMarked = true;
                workletLoad.then(markReady);  // ready once all the page needs is here
            }
        },
        message(text) {
            say(text);
        },
        status(line, song, notice, paused) {
            const title = clean(song);
            const state = paused ? 'paused' : title ? 'playing' : 'no song playing';
            document.title = title ? `${title}${paused ? ' (paused)' : ''} - fmdeck`
                                   : paused ? 'fmdeck (paused)' : 'fmdeck';
            hostLine.textContent = clean(line);
            screen.setAttribute('aria-label', `fmdeck's screen: ${title ? `${title}, ` : ''}` +
                                `${state}. ${SCREEN_KEYS}`);
            if (title !== shownSong && title) {
                // Until the first click or key the machine stands.
                say(sound === null && !soundStarting
                        ? `${title}: click the screen or press a key to hear it.`
                        : `Playing ${title}.`);
            } else if (paused !== hostPaused) {
                say(paused ? 'Paused: Space plays on.' : 'Playing on.');
            }
            if (notice && notice !== shownNotice) {
                say(`${notice[0].toUpperCase()}${notice.slice(1)}.`);
            }
            if ('mediaSession' in navigator) {
                navigator.mediaSession.playbackState = paused ? 'paused' : 'playing';
                if (title !== shownSong && typeof MediaMetadata === 'function') {
                    navigator.mediaSession.metadata =
                        title ? new MediaMetadata({title, artist: 'fmdeck'}) : null;
                }
            }
            shownSong = title;
            shownNotice = notice;
            hostPaused = paused;
        },
        // What the output holds is to stand or play on (a pause), or to go
        // (the machine was moved: a seek); called inside the module's calls,
        // so it only tells the output, and the next pump refills it.
        sound(held, moved) {
            soundHeld = held;
            if (sound !== null && sound.node) {
                if (moved) {
                    sound.node.port.postMessage({jump: true});
                    sound.refill = true;
                }
                sound.node.port.postMessage({hold: held});
            }
        },
        help(text) {
            helpBox.textContent = String(text).split('\n').map(clean).join('\n');
            helpBox.hidden = false;
        },
        songTaken(playing) {
            const asked = songsAsked.shift();
            if (asked !== undefined) {
                asked(playing);
            }
        },
        ended() {
            ended = true;
            say('Click the screen or press Enter to start fmdeck again.');
        },
    };

    // Input has come: the player's wait ends once this task is done (never
    // while the module is inside a call).
    function wakePlayer() {
        const turn = sleeping;
        if (turn !== null) {
            queueMicrotask(turn.end);
        }
    }

    function withBytes(bytes, use) {
        const pointer = module._malloc(Math.max(bytes.length, 1));
        try {
            module.HEAPU8.set(bytes, pointer);
            return use(pointer);
        } finally {
            module._free(pointer);
        }
    }

    const encoder = new TextEncoder();

    // Runs `use` with the module's copies of the texts, as C strings.
    function withStrings(texts, use) {
        const pointers = texts.map((text) => {
            const bytes = encoder.encode(text);
            const pointer = module._malloc(bytes.length + 1);
            module.HEAPU8.set(bytes, pointer);
            module.HEAPU8[pointer + bytes.length] = 0;
            return pointer;
        });
        try {
            return use(...pointers);
        } finally {
            pointers.forEach((pointer) => module._free(pointer));
        }
    }

    function asBytes(bytes) {
        if (bytes instanceof Uint8Array) {
            return bytes;
        }
        if (bytes instanceof ArrayBuffer) {
            return new Uint8Array(bytes);
        }
        if (ArrayBuffer.isView(bytes)) {
            return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        }
        throw new TypeError('the song must be bytes (a Uint8Array or an ArrayBuffer)');
    }

    // Puts a song in the player's folder; with `play`, asks the player to
    // start it. The name it is stored under, or an Error.
    function addSong(name, bytes, play) {
        if (bytes.length > MAX_SONG_BYTES) {
            return new Error(`${name} is larger than any SOP song`);
        }
        const result = withBytes(bytes, (pointer) => withStrings([name], (cName) =>
            module.UTF8ToString(
                module._fmdeck_page_add_song(app, cName, pointer, bytes.length, play ? 1 : 0))));
        if (result.startsWith('-')) {
            return new Error(`${name} ${result.slice(1)}`);
        }
        if (play) {
            if (ended) {
                ended = false;  // the song starts the player again
                say('');
            }
            wakePlayer();
        }
        return result.slice(1);
    }

    // The canvas takes the largest 4:3 box in the middle of its place, with
    // the pixels of that box on the display; the module paints them all anew
    // after a change. (The page's black is the window's bars.)
    function resize() {
        if (!app) {
            return;
        }
        const box = screen.getBoundingClientRect();
        const boxWidth = Math.min(box.width, box.height * 4 / 3);
        const boxHeight = Math.min(box.height, box.width * 3 / 4);
        const scale = window.devicePixelRatio || 1;
        const width = Math.max(1, Math.min(MAX_SIDE, Math.round(boxWidth * scale)));
        const height = Math.max(1, Math.min(MAX_SIDE, Math.round(boxHeight * scale)));
        canvas.style.width = `${width / scale}px`;
        canvas.style.height = `${height / scale}px`;
        // On whole pixels of the display, so that it is shown as it is.
        canvas.style.left = `${Math.round((box.width * scale - width) / 2) / scale}px`;
        canvas.style.top = `${Math.round((box.height * scale - height) / 2) / scale}px`;
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
            shown = null;
        }
        module._fmdeck_page_resize(app, width, height);
        wakePlayer();
    }

    // The audio output's script, as a URL that needs no network: fetched at
    // the page's load, and again at a start of the sound if that failed.
    function fetchWorklet() {
        return fetch('audio-output.js')
            .then((response) => {
                if (!response.ok) {
                    throw new Error(`audio-output.js: ${response.status} ${response.statusText}`);
                }
                return response.blob();
            })
            .then((script) => {
                workletUrl = URL.createObjectURL(
                    new Blob([script], {type: 'application/javascript'}));
                return workletUrl;
            });
    }

    // Sound starts with the first click or key, as browsers require; until
    // then the machine stands still. Where no output can be had, or the
    // browser keeps it from starting, the machine runs by the page's clock,
    // silently, and the next click or key tries again.
    async function startSound() {
        if (sound !== null && sound.context.state !== 'running') {
            sound.context.resume();
        }
        if (sound !== null || soundStarting || !app) {
            return;
        }
        soundStarting = true;
        let audioContext = null;
        try {
            // Made at once, inside the gesture, as some browsers require.
            audioContext = new AudioContext({latencyHint: 'interactive'});
            await audioContext.audioWorklet.addModule(workletUrl || await fetchWorklet());
            const node = new AudioWorkletNode(audioContext, 'fmdeck-output',
                                              {numberOfInputs: 0, outputChannelCount: [2]});
            node.connect(audioContext.destination);
            module._fmdeck_page_audio_open(app, audioContext.sampleRate);
            const rate = audioContext.sampleRate;
            sound = {
                context: audioContext,
                node,
                rate,
                queued: Math.round(rate * QUEUED_SECONDS),
                low: Math.round(rate * LOW_SECONDS),
                block: Math.round(rate * BLOCK_SECONDS),
                sent: 0,
                refill: false,  // what the output holds goes: fill it anew
                // What the output last reported: at which frame of the
                // context, the frames it had received by then and those it
                // held, and whether it stood (a pause).
                last: {frame: 0, received: 0, queued: 0, standing: false},
                taken: 0,
                received: 0,
                nonSilent: 0,
                peak: 0,
                underruns: 0,
            };
            node.port.onmessage = (event) => {
                const report = event.data;
                sound.last = report;
                Object.assign(sound, {taken: report.taken, received: report.received,
                                      nonSilent: report.nonSilent, peak: report.peak,
                                      underruns: report.underruns});
                pump();
            };
            const report = () => node.port.postMessage(
                {report: document.hidden ? REPORT_HIDDEN : REPORT_VISIBLE});
            document.addEventListener('visibilitychange', report);
            report();
            node.port.postMessage({hold: soundHeld});
            const running = () => {
                paceSilently(false);
                if (sound.sent === 0) {
                    sound.last.frame = Math.round(audioContext.currentTime * rate);
                }
                pump();
                say(shownSong ? `Playing ${shownSong}, sound at ${rate} Hz.`
                              : `Sound at ${rate} Hz.`);
            };
            audioContext.onstatechange = () => {
                if (audioContext.state === 'running') {
                    running();
                }
            };
            if (audioContext.state === 'running') {
                running();
            } else {
                audioContext.resume();
                setTimeout(() => {
                    if (audioContext.state !== 'running' && !silentPace) {
                        say('The browser has not started the sound: the songs play silently ' +
                            'until it does.');
                        paceSilently(true);
                    }
                }, SOUND_START_MS);
            }
        } catch (error) {
            sound = null;
            if (audioContext !== null) {
                audioContext.close().catch(() => {});
            }
            say(`No sound yet (${error.message}): the songs play silently, and the next ` +
                'click or key tries again.');
            paceSilently(true);
        } finally {
            soundStarting = false;
        }
    }

    // Frames sent and not yet played: what the output held at its last
    // report, what it has received since, less what the context's clock has
    // run since (nothing while it stood); so this errs on the side of more.
    function queuedFrames() {
        const now = Math.round(sound.context.currentTime * sound.rate);
        const last = sound.last;
        const played = last.standing ? 0 : Math.max(0, now - last.frame);
        return Math.max(0, last.queued + (sound.sent - last.received) - played);
    }

    function soundDueMilliseconds() {
        if (sound === null || sound.context.state !== 'running' || soundHeld) {
            return Infinity;
        }
        return Math.max(0, (queuedFrames() - sound.low) * 1000 / sound.rate);
    }

    // Tops the output's queue up (fills it anew after a seek). Nothing while
    // the clock is held: the output stands with what it has.
    function pump() {
        if (sound === null || sound.context.state !== 'running' || soundHeld) {
            return;
        }
        const frames = sound.refill ? sound.queued : sound.queued - queuedFrames();
        sound.refill = false;
        if (frames < sound.block) {
            return;
        }
        const pointer = module._fmdeck_page_audio(app, frames) >> 2;
        const block = module.HEAPF32.slice(pointer, pointer + 2 * frames);
        sound.node.port.postMessage(block, [block.buffer]);
        sound.sent += frames;
    }

    // Runs the machine by the page's clock and drops its frames, while no
    // output plays (`on`), or no more.
    function paceSilently(on) {
        if (!on || silentPace) {
            if (!on) {
                clearInterval(silentPace);
                silentPace = 0;
            }
            return;
        }
        let last = performance.now();
        silentPace = setInterval(() => {
            const now = performance.now();
            // After a stall (a hidden page) the lost time is dropped.
            const elapsed = Math.min(now - last, 250);
            last = now;
            module._fmdeck_page_run_silent(app, Math.round(elapsed * CHIP_RATE / 1000));
        }, SILENT_PACE_MS);
    }

    function firstGesture() {
        startSound();
        if (ended) {
            module._fmdeck_page_click(app);
            ended = false;
            say('');
            wakePlayer();
        }
    }

    function toggleFullScreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen();
        } else if (screen.requestFullscreen) {
            screen.requestFullscreen().catch((error) => say(`No full screen: ${error.message}`));
        }
        screen.focus();
    }

    // A host action (a button, a media key).
    function host(action) {
        if (app) {
            module._fmdeck_page_host(app, action, 0);
            wakePlayer();
        }
    }

    // A key event to the module: with `act`, the player and the host act on
    // it; without, only whether the page takes it. The module's bits.
    function keyToModule(event, act) {
        const characters = [...event.key];
        const name = characters.length === 1 ? '' : event.key;
        const character = characters.length === 1 ? event.key.codePointAt(0) : 0;
        const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                          (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0) |
                          (event.getModifierState('AltGraph') ? 16 : 0);
        return withStrings([name, event.code], (cName, cCode) =>
            module._fmdeck_page_key(app, cName, character, cCode, modifiers, act ? 1 : 0));
    }

    function onKeyDown(event) {
        if (!app) {
            return;
        }
        if (event.key === 'Alt') {
            altTaken = false;
        }
        if (!helpBox.hidden && !['Shift', 'Control', 'Alt', 'AltGraph', 'Meta'].includes(event.key)) {
            // The key that closes the help does nothing else; the browser's
            // keys stay the browser's.
            helpBox.hidden = true;
            if (keyToModule(event, false) & 1) {
                event.preventDefault();
            }
            return;
        }
        if (event.key === 'F11') {
            event.preventDefault();
            toggleFullScreen();
            return;
        }
        startSound();
        const keep = keyToModule(event, true);
        if (keep & 1) {
            event.preventDefault();
            altTaken = altTaken || event.altKey;
            // From anywhere but a button, where the user keeps the focus,
            // the focus goes back to the screen, which shows that it has it.
            const focused = document.activeElement;
            if (focused !== screen && !(focused instanceof HTMLButtonElement)) {
                screen.focus();
            }
        }
        if (ended && (keep & 2)) {
            ended = false;  // a key starts the player again
            say('');
        }
        wakePlayer();
    }

    // Where the focus is in a field of the page, the field has its keys; on a
    // button, Enter and Space press it.
    function controlsKey(event) {
        const target = event.target;
        if (!(target instanceof Element)) {
            return false;
        }
        if (target.closest('input, select, textarea, [contenteditable]') !== null) {
            return true;
        }
        return target.closest('button, a[href]') !== null &&
               (event.key === 'Enter' || event.key === ' ');
    }

    // Songs from the user's disk go into the player's folder, where Alt+P
    // lists them beside the demo songs.
    async function addFiles(files) {
        const added = [];
        for (const file of files) {
            if (file.size > MAX_SONG_BYTES) {
                say(`${file.name} is larger than any SOP song`);
                continue;
            }
            const stored = addSong(file.name, new Uint8Array(await file.arrayBuffer()), false);
            if (stored instanceof Error) {
                say(stored.message);
                continue;
            }
            added.push(stored);
        }
        if (added.length === 1) {
            say(`${added[0]} is in the player's folder: Alt+P lists it.`);
        } else if (added.length > 1) {
            say(`${added[0]} and ${added.length - 1} more are in the player's folder: ` +
                'Alt+P lists them.');
        }
    }

    // A song of this site that a link names: its name and bytes, or an Error.
    async function fetchLinked(wanted) {
        let url;
        try {
            url = new URL(wanted, location.href);
        } catch (error) {
            return new Error('The link names no song that can be loaded.');
        }
        if (url.origin !== location.origin) {
            return new Error('Only songs of this site load from a link.');
        }
        let response;
        try {
            // A redirect to another site fails here, before it is followed.
            response = await fetch(url, {mode: 'same-origin', credentials: 'same-origin'});
        } catch (error) {
            return new Error('The song of the link cannot be loaded: the site does not answer, ' +
                             'or it sends the link to another site, whose songs do not load ' +
                             'from a link.');
        }
        if (new URL(response.url || url.href).origin !== location.origin) {
            return new Error('Only songs of this site load from a link.');
        }
        try {
            if (!response.ok) {
                throw new Error(`${response.status} ${response.statusText}`);
            }
            const bytes = new Uint8Array(await response.arrayBuffer());
            const name = decodeURIComponent(url.pathname.split('/').pop() || '') || 'song.sop';
            return {name, bytes};
        } catch (error) {
            return new Error(`The song of the link cannot be loaded: ${error.message}`);
        }
    }

    // A link may name a song of this site, #song=demo/night-drive.sop, or
    // several, which play in turn: #song=a.sop&song=b.sop.
    async function songFromLink() {
        const wanted = new URLSearchParams(location.hash.slice(1)).getAll('song');
        if (wanted.length === 0) {
            return;
        }
        const songs = [];
        for (const each of wanted) {
            const song = await fetchLinked(each);
            if (song instanceof Error) {
                say(song.message);
            } else {
                songs.push(song);
            }
        }
        if (songs.length === 1) {
            try {
                await hook.loadSong(songs[0].name, songs[0].bytes);
            } catch (error) {
                say(`The song of the link cannot be loaded: ${error.message}`);
            }
        } else if (songs.length > 1) {
            const stored = [];
            for (const song of songs) {
                const name = addSong(song.name, song.bytes, false);
                if (name instanceof Error) {
                    say(name.message);
                } else {
                    stored.push(name);
                }
            }
            if (stored.length > 0) {
                withStrings([stored.join('\n')], (names) => module._fmdeck_page_queue(app, names));
                if (ended) {
                    ended = false;
                    say('');
                }
                wakePlayer();
            }
        }
    }

    const hook = {
        ready,

        // Puts the song in the player's folder and starts it; resolves when
        // the player has taken it: {name, playing}.
        loadSong(name, bytes) {
            return ready.then(() => {
                const stored = addSong(String(name), asBytes(bytes), true);
                if (stored instanceof Error) {
                    throw stored;
                }
                return new Promise((resolve) => {
                    songsAsked.push((playing) => resolve({name: stored, playing}));
                });
            });
        },

        // A player's key code: a character 1-255, 0x100 plus a scan code,
        // 0x300 plus a scan code for the key with Shift.
        pressKey(code) {
            if (!app) {
                throw new Error('fmdeck is not ready yet');
            }
            if (!Number.isInteger(code) || module._fmdeck_page_press(app, code) === 0) {
                throw new RangeError(`${code} is not a key code`);
            }
            if (ended) {
                ended = false;
                say('');
            }
            wakePlayer();
        },

        // What the host shows beside the screen: the page's title, the line
        // under the screen, and whether the machine's clock is held.
        hostStatus() {
            return {title: document.title, line: hostLine.textContent, paused: hostPaused,
                    help: !helpBox.hidden};
        },

        // The screen's 720x400 picture as a PNG data URL.
        snapshot() {
            if (!app) {
                throw new Error('fmdeck is not ready yet');
            }
            const pointer = module._fmdeck_page_picture(app);
            const pixels = module.HEAPU8.slice(pointer, pointer + PICTURE_WIDTH * PICTURE_HEIGHT * 4);
            const picture = document.createElement('canvas');
            picture.width = PICTURE_WIDTH;
            picture.height = PICTURE_HEIGHT;
            picture.getContext('2d').putImageData(
                new ImageData(new Uint8ClampedArray(pixels.buffer), PICTURE_WIDTH, PICTURE_HEIGHT),
                0, 0);
            return picture.toDataURL('image/png');
        },

        // An offline render: `seconds` of the song from its start at `rate`
        // frames a second, as fmdeck --render --seconds S --rate R; an
        // Int16Array of left and right in turn.
        render(bytes, seconds, rate) {
            if (!app) {
                throw new Error('fmdeck is not ready yet');
            }
            const song = asBytes(bytes);
            if (song.length > MAX_SONG_BYTES) {
                throw new RangeError('the song is larger than any SOP song');
            }
            if (typeof seconds !== 'number' || !Number.isInteger(rate)) {
                throw new TypeError('render(bytes, seconds, rate): a number of seconds and a whole rate');
            }
            return withBytes(song, (pointer) => {
                const frames = module._fmdeck_page_render(app, pointer, song.length, seconds, rate);
                try {
                    const error = module.UTF8ToString(module._fmdeck_page_render_error(app));
                    if (error) {
                        throw new RangeError(error);
                    }
                    const samples = module._fmdeck_page_render_samples(app);
                    return module.HEAP16.slice(frames >> 1, (frames >> 1) + samples);
                } finally {
                    module._fmdeck_page_render_done(app);
                }
            });
        },

        // How the sound goes: the output's rate (0 for none yet, or none at
        // all), and as the output last reported: the frames it has received,
        // those of them not silent, the loudest sample, the frames it has
        // played, and how often it ran dry.
        audioStats() {
            if (sound === null) {
                return {rate: 0, received: 0, nonSilent: 0, peak: 0, taken: 0, underruns: 0};
            }
            const {rate, received, nonSilent, peak, taken, underruns} = sound;
            return {rate, received, nonSilent, peak, taken, underruns};
        },
    };
    window.fmdeck = hook;

    document.addEventListener('keydown', (event) => {
        if (!controlsKey(event)) {
            onKeyDown(event);
        }
    });
    document.addEventListener('keyup', (event) => {
        if (event.key === 'Alt' && altTaken) {
            event.preventDefault();  // else a browser's menu bar takes the focus after Alt+P
        }
    });
    screen.addEventListener('pointerdown', () => {
        screen.focus();
        firstGesture();
    });
    // A click of a button leaves the focus where it was (the screen, as a
    // rule); a keyboard's press keeps it on the button, where the user put it.
    for (const button of document.querySelectorAll('#keys button')) {
        button.addEventListener('mousedown', (event) => event.preventDefault());
    }
    for (const button of document.querySelectorAll('#keys button[data-key]')) {
        const code = Number(button.dataset.key);
        button.addEventListener('click', () => {
            firstGesture();
            if (app) {
                hook.pressKey(code);
            }
        });
    }
    for (const button of document.querySelectorAll('#keys button[data-host]')) {
        const action = Number(button.dataset.host);
        button.addEventListener('click', () => {
            firstGesture();
            host(action);
        });
    }
    document.getElementById('remove').addEventListener('click', () => {
        firstGesture();
        if (app) {
            module._fmdeck_page_remove(app);
            wakePlayer();
        }
    });
    if ('mediaSession' in navigator) {
        const handlers = {
            play: () => hostPaused && host(HOST.pause),
            pause: () => !hostPaused && host(HOST.pause),
            previoustrack: () => host(HOST.previous),
            nexttrack: () => host(HOST.next),
            seekbackward: () => host(HOST.back),
            seekforward: () => host(HOST.forward),
        };
        for (const [name, handler] of Object.entries(handlers)) {
            try {
                navigator.mediaSession.setActionHandler(name, handler);
            } catch (error) {
                // this browser has no such action
            }
        }
    }
    helpBox.addEventListener('pointerdown', () => {
        helpBox.hidden = true;
    });
    const fullScreenButton = document.getElementById('fullscreen');
    fullScreenButton.hidden = !document.fullscreenEnabled;
    fullScreenButton.addEventListener('click', toggleFullScreen);
    document.getElementById('open').addEventListener('click', () => {
        firstGesture();
        picker.click();
    });
    picker.addEventListener('change', () => {
        addFiles([...picker.files]);
        picker.value = '';
    });
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
    });
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        firstGesture();
        addFiles([...event.dataTransfer.files]);
    });
    new ResizeObserver(resize).observe(screen);
    window.addEventListener('hashchange', () => ready.then(songFromLink, () => {}));

    say('Click the screen or press a key for sound. Alt+P lists the demo songs; drop .sop ' +
        'files here or open them to add your own, and ? shows the keys of pause and seeking.');
    if (location.protocol === 'file:') {
        fail('fmdeck cannot start from a file: serve it over http (make serve-web).');
    } else if (typeof WebAssembly !== 'object' || !WebAssembly.validate(SIMD_PROBE)) {
        fail('fmdeck cannot start: this browser lacks WebAssembly SIMD ' +
             '(Chrome/Firefox since 2021, Safari 16.4).');
    } else if (typeof createFmdeckModule !== 'function') {
        fail('fmdeck cannot start: its module (fmdeck.js) did not load. Reload the page.');
    } else {
        workletLoad = fetchWorklet().catch(() => {});  // tried again when the sound starts
        createFmdeckModule({
            page,
            print: (text) => console.log(text),
            printErr: (text) => console.warn(text),
        }).catch((error) => fail(`fmdeck could not start: ${error.message}. Reload the page.`));
        ready.then(() => {
            screen.focus();
            songFromLink();
        }, () => {});
    }
})();
