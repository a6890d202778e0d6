-- Thumbnails of chat pictures, made by a worker process (thumbnailer.py) so that decoding a
-- picture never holds the event loop. The service listens on a Unix socket in its data folder and
-- starts the worker, which connects; each job goes to it as a line of JSON and its answer is
-- passed to whoever waits for the job. Requests for a thumbnail already being made share its job.

local server = require "net.server";
local json = require "util.json";
local unix = require "socket.unix";

local thumbnails = {};

local size = module:get_option_number("service_thumbnail_size", 200);
-- The most pixels decoded for a thumbnail (see thumbnailer.py): a larger picture is refused from
-- its header, a larger JPEG decoded at a fraction of its size.
local max_pixels = module:get_option_number("service_thumbnail_max_pixels", 25 * 1000 * 1000);
local worker_timeout = 20; -- seconds one ffmpeg may take
-- A job the worker has not answered after this long fails (not for good): the worker is lost.
local job_timeout = worker_timeout * 3;
-- A worker that has not connected this long after its start counts as failed, and the next job
-- starts another.
local start_timeout = 10;
local MAX_ANSWER = 64 * 1024;

local socket_path = prosody.paths.data .. "/imservice_thumbnailer.sock";
local worker_script = module:get_directory() .. "/thumbnailer.py";

local listening;      -- the socket's server connection
local worker;         -- the worker's connection, once it connected
local started_at;     -- when the worker not yet connected was started
local unsent = {};    -- jobs waiting for a worker, in order
local jobs = {};      -- id -> job sent or waiting, until it is answered
local by_target = {}; -- target path -> the job making it
local last_id = 0;
local answers = "";   -- what came from the worker after its last full line

local function quoted(text)
	return "'" .. text:gsub("'", "'\\''") .. "'";
end

-- Ends a job once, telling each of its waiters: true, or false and { reason, lasting } (a lasting
-- failure is the picture's own and would only fail again).
local function settle(job, ok, reason, lasting)
	if not jobs[job.id] then return; end
	jobs[job.id], by_target[job.target] = nil, nil;
	job.timer:stop();
	local failure = not ok and { reason = reason, lasting = lasting } or nil;
	for _, callback in ipairs(job.waiters) do callback(ok, failure); end
end

local function send(job)
	worker:write(json.encode({ id = job.id, source = job.source, target = job.target }) .. "\n");
	job.sent = true;
end

local function start_worker()
	if started_at and os.time() - started_at < start_timeout then return; end
	started_at = os.time();
	local command = table.concat({ "python3", quoted(worker_script), quoted(socket_path),
		"--size", ("%d"):format(size), "--max-pixels", ("%d"):format(max_pixels),
		"--timeout", ("%d"):format(worker_timeout) }, " ");
	module:log("info", "Starting the thumbnail worker");
	os.execute(command .. " </dev/null >/dev/null 2>&1 &");
end

local listeners = {};

function listeners.onconnect(conn)
	if worker then
		conn:close(); -- one worker at a time
		return;
	end
	worker, started_at, answers = conn, nil, "";
	module:log("debug", "The thumbnail worker connected");
	for _, job in ipairs(unsent) do
		if jobs[job.id] then send(job); end
	end
	unsent = {};
end

function listeners.onincoming(conn, data)
	if conn ~= worker then return; end
	answers = answers .. data;
	for line in answers:gmatch("([^\n]*)\n") do
		local answer = json.decode(line);
		local job = type(answer) == "table" and jobs[answer.id];
		if job then
			settle(job, answer.ok == true, tostring(answer.reason or "the thumbnail could not be made"), true);
		end
	end
	answers = answers:match("[^\n]*$");
	if #answers > MAX_ANSWER then conn:close(); end
end

function listeners.ondisconnect(conn)
	if conn ~= worker then return; end
	worker = nil;
	module:log("warn", "The thumbnail worker went away");
	for _, job in pairs(jobs) do
		if job.sent then settle(job, false, "the thumbnail worker went away", false); end
	end
end

function listeners.onreadtimeout() return true; end -- an idle worker stays

-- Makes the thumbnail of `source` at `target` and calls back once it is there (true), or could not
-- be made (false and { reason, lasting }).
function thumbnails.make(source, target, callback)
	local job = by_target[target];
	if job then
		table.insert(job.waiters, callback);
		return;
	end
	last_id = last_id + 1;
	job = { id = last_id, source = source, target = target, waiters = { callback } };
	job.timer = module:add_timer(job_timeout, function ()
		settle(job, false, "the thumbnail worker did not answer", false);
	end);
	jobs[job.id], by_target[target] = job, job;
	if worker then
		send(job);
	else
		table.insert(unsent, job);
		start_worker();
	end
end

local function close()
	if worker then worker:close(); end
	if listening then listening:close(); end
	worker, listening = nil, nil;
	os.remove(socket_path);
end

local function listen()
	local sock = unix.stream();
	os.remove(socket_path); -- left by a service that was killed
	local ok, err = sock:bind(socket_path);
	if ok then ok, err = sock:listen(); end
	if not ok then
		module:log("error", "The thumbnail socket %s cannot be opened: %s", socket_path, err);
		sock:close();
		return;
	end
	sock:settimeout(0);
	listening = server.wrapserver(sock, socket_path, 0, listeners);
end

listen();
module:hook_global("server-stopping", close);
local unload_others = module.unload;
function module.unload()
	if unload_others then unload_others(); end
	close();
end

return thumbnails;
