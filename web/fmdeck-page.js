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
// Everything stays in the page: no request leaves it after it has loaded,
// but for the songs that a link names (#song=URL, of this site only; with
// more than one, #song=a.sop&song=b.sop, they play in turn).
//
// The host's keys (Space, [ ] { }, < >, the digits, ? and F1) go to the
// module's host, beside the program; so do the buttons of pause, the seeks
// and next and previous, and the browser's media keys (Media Session). The
// host's texts go in the page's title and in the line under the screen.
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

    let module = null;
    let app = 0;               // the module's handle
    let sleeping = null;       // the player's current wait
    let shown = null;          // the canvas's pixels in the module's memory
    let ended = false;         // the program has ended (Alt+X)
    let sound = null;          // the audio output, once started
    let soundStarting = false;
    let hostPaused = false;
    const songsAsked = [];     // loadSong's promises waiting for their song
    let markReady;
    const ready = new Promise((resolve) => { markReady = resolve; });

    // Text from songs, files and the module reaches the page only as text
    // content, with control and format characters (bidirectional overrides
    // among them) shown as '?'.
    function clean(text) {
        return String(text).replace(/\p{C}/gu, '?').slice(0, 300);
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
            markReady();
        },
        message(text) {
            say(text);
        },
        status(text, paused) {
            const shown = clean(text);
            document.title = shown ? `fmdeck - ${shown}` : 'fmdeck';
            hostLine.textContent = shown;
            if ('mediaSession' in navigator) {
                navigator.mediaSession.playbackState = paused ? 'paused' : 'playing';
            }
            hostPaused = paused;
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
            say('Click the screen or press a key to start fmdeck again.');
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

    // Sound starts with the first click or key, as browsers require; until
    // then the machine stands still. Where no output can be had, or the
    // browser keeps it from starting, the machine runs by the page's clock,
    // silently, until the output runs.
    async function startSound() {
        if (sound !== null && sound.context && sound.context.state !== 'running') {
            sound.context.resume();
        }
        if (sound !== null || soundStarting || !app) {
            return;
        }
        soundStarting = true;
        try {
            const audioContext = new AudioContext({latencyHint: 'interactive'});
            await audioContext.audioWorklet.addModule('audio-output.js');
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
                // What the output last reported: the frames it had taken, at
                // which frame of the context.
                taken: 0,
                frame: 0,
                received: 0,
                nonSilent: 0,
                peak: 0,
                underruns: 0,
                silently: 0,  // the silent pace's timer, while the output stands
            };
            node.port.onmessage = (event) => {
                Object.assign(sound, event.data);
                pump();
            };
            const report = () => node.port.postMessage(
                {report: document.hidden ? REPORT_HIDDEN : REPORT_VISIBLE});
            document.addEventListener('visibilitychange', report);
            report();
            const running = () => {
                clearInterval(sound.silently);
                sound.silently = 0;
                sound.frame = Math.round(audioContext.currentTime * rate);
                pump();
                say(`Sound at ${rate} Hz.`);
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
                    if (audioContext.state !== 'running' && !sound.silently) {
                        say('The browser has not started the sound: the songs play silently ' +
                            'until it does.');
                        sound.silently = paceSilently();
                    }
                }, SOUND_START_MS);
            }
        } catch (error) {
            sound = {rate: 0, taken: 0, received: 0, nonSilent: 0, peak: 0, underruns: 0};
            say(`No sound (${error.message}): the songs play silently.`);
            paceSilently();
        } finally {
            soundStarting = false;
        }
    }

    // Frames sent and not yet played: the output has played at most what the
    // context's clock has run since its last report, so this errs on the
    // side of more.
    function queuedFrames() {
        const now = Math.round(sound.context.currentTime * sound.rate);
        const played = Math.min(sound.sent, sound.taken + Math.max(0, now - sound.frame));
        return sound.sent - played;
    }

    function soundDueMilliseconds() {
        if (sound === null || !sound.node || sound.context.state !== 'running') {
            return Infinity;
        }
        return Math.max(0, (queuedFrames() - sound.low) * 1000 / sound.rate);
    }

    // Tops the output's queue up.
    function pump() {
        if (sound === null || !sound.node || sound.context.state !== 'running') {
            return;
        }
        const frames = sound.queued - queuedFrames();
        if (frames < sound.block) {
            return;
        }
        const pointer = module._fmdeck_page_audio(app, frames) >> 2;
        const block = module.HEAPF32.slice(pointer, pointer + 2 * frames);
        sound.node.port.postMessage(block, [block.buffer]);
        sound.sent += frames;
    }

    // Runs the machine by the page's clock and drops its frames; the timer.
    function paceSilently() {
        let last = performance.now();
        return setInterval(() => {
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

    function onKeyDown(event) {
        if (!app) {
            return;
        }
        if (!helpBox.hidden && !['Shift', 'Control', 'Alt', 'AltGraph', 'Meta'].includes(event.key)) {
            helpBox.hidden = true;  // the key that closes the help does nothing else
            event.preventDefault();
            return;
        }
        if (event.key === 'F11') {
            event.preventDefault();
            toggleFullScreen();
            return;
        }
        startSound();
        const characters = [...event.key];
        const name = characters.length === 1 ? '' : event.key;
        const character = characters.length === 1 ? event.key.codePointAt(0) : 0;
        const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                          (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0) |
                          (event.getModifierState('AltGraph') ? 16 : 0);
        const keep = withStrings([name, event.code], (cName, cCode) =>
            module._fmdeck_page_key(app, cName, character, cCode, modifiers));
        if (keep & 1) {
            event.preventDefault();
        }
        if (ended && (keep & 2)) {
            ended = false;  // a key starts the player again
            say('');
        }
        wakePlayer();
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
        screen.focus();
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
        try {
            const response = await fetch(url, {credentials: 'same-origin'});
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

    screen.addEventListener('keydown', onKeyDown);
    screen.addEventListener('keyup', (event) => {
        if (event.key === 'Alt') {
            event.preventDefault();  // else a browser's menu bar takes the focus
        }
    });
    screen.addEventListener('pointerdown', () => {
        screen.focus();
        firstGesture();
    });
    for (const button of document.querySelectorAll('#keys button[data-key]')) {
        const code = Number(button.dataset.key);
        button.addEventListener('mousedown', (event) => event.preventDefault());
        button.addEventListener('click', () => {
            firstGesture();
            if (app) {
                hook.pressKey(code);
            }
            screen.focus();
        });
    }
    for (const button of document.querySelectorAll('#keys button[data-host]')) {
        const action = Number(button.dataset.host);
        button.addEventListener('mousedown', (event) => event.preventDefault());
        button.addEventListener('click', () => {
            firstGesture();
            host(action);
            screen.focus();
        });
    }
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
    window.addEventListener('hashchange', () => ready.then(songFromLink));

    say('Click the screen or press a key for sound. Drop songs here, or open them.');
    createFmdeckModule({
        page,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
    }).catch((error) => say(`fmdeck could not start: ${error.message}`));
    ready.then(() => {
        screen.focus();
        songFromLink();
    });
})();
