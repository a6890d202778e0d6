-- The server ids given to acknowledged chats, by sender and client id, so that a resend of the
-- same chat is recognised, also after a restart. Kept in memory, bounded (the oldest entry goes
-- first), and journalled line by line to a file in the data folder: read back at start-up, then
-- rewritten with what is kept, and rewritten again whenever it has grown to twice the bound.

local cache = require "util.cache";

local limit = module:get_option_number("service_resend_memory", 100000);
local path = prosody.paths.data .. "/imservice_resend.log";

local ids = cache.new(limit);
local journal, journalled;

-- One line per entry: the server id, a tab, the key with every control character and "%"
-- written as "%XX" (the key holds a NUL between the sender and the client id).
local function escape(text)
	return (text:gsub("[%%%c]", function(c) return ("%%%02X"):format(c:byte()); end));
end
local function unescape(text)
	return (text:gsub("%%(%x%x)", function(hex) return string.char(tonumber(hex, 16)); end));
end

local function open_journal(mode)
	local file, err = io.open(path, mode);
	if not file then
		module:log("error", "Cannot write the resend journal %s: %s", path, err);
		return nil;
	end
	file:setvbuf("line"); -- each entry reaches the file at once: a killed server loses none
	return file;
end

-- Writes the kept entries, oldest first, to a new file that replaces the journal. When that
-- fails the old journal stays and is appended to: it is only longer.
local function rewrite()
	if journal then journal:close(); end
	local newest_first = {};
	for key, server_id in ids:items() do newest_first[#newest_first + 1] = { key, server_id }; end
	local partial = path .. ".part";
	local out, err = io.open(partial, "w");
	if out then
		for i = #newest_first, 1, -1 do
			out:write(newest_first[i][2], "\t", escape(newest_first[i][1]), "\n");
		end
		out:close();
		local renamed, rename_err = os.rename(partial, path);
		if not renamed then module:log("error", "Cannot replace the resend journal: %s", rename_err); end
	else
		module:log("error", "Cannot rewrite the resend journal: %s", err);
	end
	journal, journalled = open_journal("a"), #newest_first;
end

local function load()
	local file = io.open(path, "r");
	if file then
		for line in file:lines() do
			local server_id, key = line:match("^(%d+)\t([^\t]+)$"); -- a torn last line is skipped
			if server_id then ids:set(unescape(key), server_id); end
		end
		file:close();
	end
	rewrite();
	module:log("debug", "Resend journal: %d entries kept", ids:count());
end
load();

local resend = {};

function resend.close()
	if journal then journal:close(); journal = nil; end
end

local function key_of(sender, client_id)
	return sender .. "\0" .. client_id;
end

-- The server id given earlier to this sender's chat with this client id, or nil.
function resend.server_id(sender, client_id)
	return ids:get(key_of(sender, client_id));
end

function resend.remember(sender, client_id, server_id)
	local key = key_of(sender, client_id);
	ids:set(key, server_id);
	if journal then
		journal:write(server_id, "\t", escape(key), "\n");
		journalled = journalled + 1;
		if journalled >= 2 * limit then rewrite(); end
	end
end

-- Hands the ids of a sender's chats to another sender (an account renamed), or forgets them
-- (none: an account taken back, whose next owner's chats are its own). The journal is rewritten,
-- so that a restart does not bring them back.
function resend.hand_over(sender, new_sender)
	local prefix = key_of(sender, "");
	local newest_first = {};
	for key, server_id in ids:items() do
		if key:sub(1, #prefix) == prefix then newest_first[#newest_first + 1] = { key, server_id }; end
	end
	if not newest_first[1] then return; end
	for i = #newest_first, 1, -1 do
		local key, server_id = newest_first[i][1], newest_first[i][2];
		ids:set(key, nil);
		if new_sender then ids:set(key_of(new_sender, key:sub(#prefix + 1)), server_id); end
	end
	rewrite();
end

return resend;
